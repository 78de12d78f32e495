// The page of velmora_ti gallery. Everything it needs is in it: the cards
// are made by its script from the JSON data, so that a game of ten thousand
// textures stays a page of a few megabytes that opens at once; thumbnails
// load as they scroll into view.
//
// The data: {"base": folder of the pictures, "games": [[folder, absolute
// path, error or null], ...], "cards": [[game, name, place, format,
// palette, width, height, levels, DDS format, image, marks, note, thumbnail
// width, thumbnail height, image width, image height, image levels, alpha],
// ...]}, one card per texture in manifest order. marks: 1 edited, 2
// missing, 4 unreadable, 8 no image. Card k's thumbnail is base + k + 1 in
// six digits + ".png", its levels side by side the same + "-levels.png":
// one row, and for a texture with alpha a second row of the same pixels
// opaque, which the alpha toggle shows.
#include "ti/gallery_page.h"

namespace {

// Cards wrap in a block per game file, and blocks of few cards stand side
// by side; the checkerboard is under pictures with alpha, and the larger
// view is a layer over the page.

constexpr char page[] = R"page(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
{{marker}}
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src 'self' file:; style-src 'unsafe-inline'; script-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Textures: {{title}}</title>
<style>
:root { --checker: repeating-conic-gradient(#d0d0d0 0 25%, #ffffff 0 50%) 0 0 / 16px 16px; }
[hidden] { display: none !important; }
body { margin: 0; font: 14px/1.35 system-ui, sans-serif; background: #eceae6; color: #1e1e1e; }
header { position: sticky; top: 0; z-index: 2; display: flex; flex-wrap: wrap; gap: 8px 16px;
  align-items: center; padding: 8px 16px; background: #2b2f36; color: #fff; }
h1 { font-size: 16px; margin: 0; font-weight: 600; overflow-wrap: anywhere; }
#filter { flex: 0 1 26em; font: inherit; padding: 4px 8px; border: 0; border-radius: 3px; }
#count { color: #d6d9de; }
main { padding: 4px 16px 24px; display: flex; flex-wrap: wrap; align-items: flex-start; column-gap: 28px; }
section { min-width: 0; max-width: 100%; content-visibility: auto; contain-intrinsic-size: auto 170px auto 290px; }
section h2 { font-size: 15px; margin: 14px 0 6px; overflow-wrap: anywhere; }
.err { color: #a00018; margin: 0 0 6px; }
.grid { display: flex; flex-wrap: wrap; gap: 10px; }
.card { width: 148px; margin: 0; padding: 6px; background: #fff; border: 1px solid #d4d1cb;
  border-radius: 4px; cursor: pointer; content-visibility: auto; contain-intrinsic-size: auto 150px auto 240px; }
.card:hover, .card:focus { border-color: #1a5fb4; outline: none; box-shadow: 0 0 0 2px #1a5fb433; }
.thumb { width: 128px; height: 128px; margin: 4px auto 6px; display: flex; align-items: center;
  justify-content: center; }
.thumb img { display: block; image-rendering: pixelated; image-rendering: crisp-edges; }
.thumb span { color: #777; font-size: 12px; text-align: center; }
.a .thumb img { background: var(--checker); }
.name { font-weight: 600; overflow-wrap: anywhere; }
.meta { color: #555; font-size: 12px; }
.card a, #v-info a { color: #1a5fb4; font-size: 12px; overflow-wrap: anywhere; }
.card a { display: block; word-break: break-all; }
.tag { display: inline-block; font-size: 11px; line-height: 16px; padding: 0 5px; margin: 2px 3px 0 0;
  border-radius: 3px; color: #fff; background: #6b6b6b; }
.tag.edited { background: #b85500; }
.tag.missing, .tag.unreadable { background: #b00020; }
#view { position: fixed; inset: 0; z-index: 5; display: flex; justify-content: center;
  align-items: flex-start; overflow: auto; padding: 24px; background: #16181ccc; }
#view .box { background: #fff; border-radius: 6px; padding: 12px 16px; max-width: calc(100vw - 80px); }
#view .bar { display: flex; flex-wrap: wrap; gap: 12px; align-items: center; }
#v-name { font-size: 15px; overflow-wrap: anywhere; }
#v-close { margin-left: auto; font: inherit; font-size: 18px; line-height: 1; padding: 2px 9px; cursor: pointer; }
#v-levels { display: flex; gap: 12px; align-items: flex-start; overflow-x: auto; padding: 10px 0 4px; }
.lv > div { position: relative; overflow: hidden; }
.lv img { position: absolute; left: 0; top: 0; max-width: none; image-rendering: pixelated;
  image-rendering: crisp-edges; }
.lv.on > div { background: var(--checker); }
.lvl { font-size: 12px; color: #555; margin-top: 3px; white-space: nowrap; }
#v-info { display: grid; grid-template-columns: max-content 1fr; gap: 2px 12px; margin: 8px 0 0;
  font-size: 13px; }
#v-info dt { color: #666; }
#v-info dd { margin: 0; overflow-wrap: anywhere; }
.nojs { padding: 16px; }
</style>
</head>
<body>
<header>
<h1>Textures: {{title}}</h1>
<input id="filter" type="search" placeholder="Filter: name, game file or format" autocomplete="off" aria-label="Filter">
<span id="count" aria-live="polite"></span>
</header>
<noscript><p class="nojs">This page makes its cards with a script: allow scripts for it.</p></noscript>
<main id="games"></main>
<div id="view" hidden>
<div class="box" role="dialog" aria-modal="true" aria-labelledby="v-name">
<div class="bar">
<strong id="v-name"></strong><span id="v-tags"></span>
<label id="v-alpha-label"><input type="checkbox" id="v-alpha" checked> alpha</label>
<button type="button" id="v-close" title="Close (Esc)" aria-label="Close">&times;</button>
</div>
<div id="v-levels"></div>
<dl id="v-info"></dl>
</div>
</div>
<script type="application/json" id="data">{{data}}</script>
<script>
"use strict";
(function () {
  const D = JSON.parse(document.getElementById("data").textContent);
  const MARKS = [[1, "edited"], [2, "missing"], [4, "unreadable"], [8, "no image"]];
  const $ = (id) => document.getElementById(id);
  const el = (tag, cls, text) => {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text != null) e.textContent = text;
    return e;
  };
  const pad = (k) => String(k + 1).padStart(6, "0");
  const href = (p) => p.split("/").map(encodeURIComponent).join("/");
  const nameOf = (c) => c[1] != null ? c[1] : c[2].split(" > ").pop();
  const levelsText = (n) => n == null ? "not converted" : n + (n === 1 ? " level" : " levels");
  const metaOf = (c) => c[3] + (c[4] != null ? " (" + c[4] + " palette)" : "") + " \u00b7 " +
    c[5] + "\u00d7" + c[6] + " \u00b7 " + levelsText(c[7]);
  const tagsOf = (c) => {
    const f = document.createDocumentFragment();
    for (const [bit, word] of MARKS)
      if (c[10] & bit) f.append(el("span", "tag " + word.replace(" ", "-"), word));
    return f;
  };

  const main = $("games"), filter = $("filter"), count = $("count");
  const cards = new Array(D.cards.length), hay = new Array(D.cards.length), groups = [];
  const byGame = D.games.map(() => []);
  D.cards.forEach((c, k) => byGame[c[0]].push(k));

  function makeCard(k) {
    const c = D.cards[k];
    const card = el("figure", "card" + (c[17] ? " a" : ""));
    card.tabIndex = 0;
    card.dataset.k = k;
    const thumb = el("div", "thumb");
    if (c[12] > 0) {
      const img = el("img");
      img.loading = "lazy";
      img.decoding = "async";
      img.alt = "";
      img.width = c[12];
      img.height = c[13];
      img.src = D.base + pad(k) + ".png";
      thumb.append(img);
    } else {
      thumb.append(el("span", null, c[10] & 2 ? "missing" : c[10] & 4 ? "cannot be read" : "no image"));
    }
    const cap = el("figcaption");
    cap.append(el("div", "name", nameOf(c)));
    cap.append(el("div", "meta", metaOf(c)));
    const tags = el("div");
    tags.append(tagsOf(c));
    if (tags.childNodes.length) cap.append(tags);
    if (c[9] != null) {
      const a = el("a", null, c[9]);
      a.href = href(c[9]);
      cap.append(a);
    }
    card.append(thumb, cap);
    const words = MARKS.filter(([bit]) => c[10] & bit).map(([, w]) => w);
    hay[k] = [nameOf(c), c[2], D.games[c[0]][0], c[3], c[4], c[8], c[9], ...words]
      .filter((s) => s != null).join("\n").toLowerCase();
    cards[k] = card;
    return card;
  }

  const frag = document.createDocumentFragment();
  D.games.forEach((g, gi) => {
    if (!byGame[gi].length && g[2] == null) return;
    const s = el("section");
    const h = el("h2", null, g[0]);
    h.title = g[1];
    s.append(h);
    if (g[2] != null) s.append(el("p", "err", g[2]));
    const grid = el("div", "grid");
    for (const k of byGame[gi]) grid.append(makeCard(k));
    s.append(grid);
    frag.append(s);
    groups.push([s, byGame[gi], g[0].toLowerCase()]);
  });
  main.append(frag);

  // What the filter shows; the page is touched only where that changes.
  const shownNow = new Array(D.cards.length).fill(true);
  const groupNow = groups.map(() => true);
  function apply() {
    const terms = filter.value.toLowerCase().split(/\s+/).filter(Boolean);
    let shown = 0;
    groups.forEach(([s, ks, name], gi) => {
      let any = false;
      for (const k of ks) {
        let on = true;
        for (const t of terms) if (!hay[k].includes(t)) { on = false; break; }
        if (on !== shownNow[k]) { cards[k].hidden = !on; shownNow[k] = on; }
        if (on) { shown++; any = true; }
      }
      const show = ks.length ? any : terms.every((t) => name.includes(t));
      if (show !== groupNow[gi]) { s.hidden = !show; groupNow[gi] = show; }
    });
    const total = D.cards.length, noun = total === 1 ? " texture" : " textures";
    count.textContent = shown === total ? total + noun : shown + " of " + total + noun;
    const url = location.pathname + location.search +
      (filter.value ? "#q=" + encodeURIComponent(filter.value) : "");
    try { history.replaceState(null, "", url); } catch (e) { /* some file views refuse it */ }
  }
  if (location.hash.startsWith("#q=")) {
    try { filter.value = decodeURIComponent(location.hash.slice(3)); } catch (e) { /* keep it empty */ }
  }
  filter.addEventListener("input", apply);
  apply();

  // The larger view: every level side by side at one zoom, each cut out of
  // the levels picture; the alpha toggle moves to its opaque row.
  const view = $("view"), vLevels = $("v-levels"), vInfo = $("v-info"), vAlpha = $("v-alpha");
  let current = -1;

  function info(term, value, link) {
    if (value == null || value === "") return;
    vInfo.append(el("dt", null, term));
    const dd = el("dd");
    if (link) {
      const a = el("a", null, value);
      a.href = href(value);
      dd.append(a);
    } else {
      dd.textContent = value;
    }
    vInfo.append(dd);
  }

  function showAlpha() {
    const on = vAlpha.checked && !vAlpha.disabled;
    for (const box of vLevels.querySelectorAll(".lv")) {
      box.classList.toggle("on", on);
      const img = box.querySelector("img");
      img.style.top = on || vAlpha.disabled ? "0" : -img.dataset.row + "px";
    }
  }

  function open(k) {
    current = k;
    const c = D.cards[k];
    $("v-name").textContent = nameOf(c);
    $("v-tags").replaceChildren(tagsOf(c));
    vLevels.replaceChildren();
    vInfo.replaceChildren();
    const [sw, sh, sl, alpha] = [c[14], c[15], c[16], c[17]];
    vAlpha.disabled = !alpha;
    $("v-alpha-label").title = alpha ? "" : "no pixel of this texture is transparent";
    if (sl > 0) {
      const sizes = [];
      let total = 0;
      for (let i = 0; i < sl; i++) {
        const w = Math.max(sw >> i, 1), h = Math.max(sh >> i, 1);
        sizes.push([w, h, total]);
        total += w;
      }
      const roomW = Math.max(160, window.innerWidth - 120 - 12 * (sl - 1));
      const roomH = Math.max(120, window.innerHeight * 0.6);
      let z = Math.min(roomW / total, roomH / sh);
      z = z >= 1 ? Math.min(Math.floor(z), 16) : z;
      sizes.forEach(([w, h, x], i) => {
        const box = el("div", "lv");
        const cut = el("div");
        cut.style.width = w * z + "px";
        cut.style.height = h * z + "px";
        const img = el("img");
        img.alt = "level " + i;
        img.src = D.base + pad(k) + "-levels.png";
        img.style.width = total * z + "px";
        img.style.height = (alpha ? 2 : 1) * sh * z + "px";
        img.style.left = -x * z + "px";
        img.dataset.row = sh * z;
        cut.append(img);
        box.append(cut, el("div", "lvl", i + ": " + w + "\u00d7" + h));
        vLevels.append(box);
      });
      showAlpha();
    } else {
      vLevels.append(el("p", null, c[10] & 2 ? "The image file is missing." :
        c[10] & 4 ? "The image file cannot be read." : "No image: " + (c[11] || "not converted")));
    }
    info("place", c[2]);
    info("format", c[3] + (c[4] != null ? ", " + c[4] + " palette" : ""));
    info("size", c[5] + "\u00d7" + c[6] + ", " + levelsText(c[7]));
    info("DDS format", c[8]);
    info("image", c[9], true);
    if (sl > 0 && (sw !== c[5] || sh !== c[6] || sl !== c[7]))
      info("image holds", sw + "\u00d7" + sh + ", " + levelsText(sl));
    info("note", c[11]);
    info("game file", D.games[c[0]][1]);
    view.hidden = false;
    $("v-close").focus();
  }

  function close() {
    view.hidden = true;
    if (current >= 0) cards[current].focus();
  }

  // The next or previous card that the filter shows.
  function step(d) {
    for (let k = current + d; k >= 0 && k < cards.length; k += d)
      if (!cards[k].hidden) return open(k);
  }

  main.addEventListener("click", (e) => {
    const card = e.target.closest(".card");
    if (card && !e.target.closest("a")) open(+card.dataset.k);
  });
  main.addEventListener("keydown", (e) => {
    const card = e.target.closest(".card");
    if (card && (e.key === "Enter" || e.key === " ") && !e.target.closest("a")) {
      e.preventDefault();
      open(+card.dataset.k);
    }
  });
  vAlpha.addEventListener("change", showAlpha);
  $("v-close").addEventListener("click", close);
  view.addEventListener("click", (e) => { if (e.target === view) close(); });
  document.addEventListener("keydown", (e) => {
    if (view.hidden) return;
    if (e.key === "Escape") close();
    else if (e.key === "ArrowRight") step(1);
    else if (e.key === "ArrowLeft") step(-1);
  });
})();
</script>
</body>
</html>
)page";

}  // namespace

const char* gallery_page_template() { return page; }
