// The page of velmora_ti gallery in headless Chromium (Debian's, at
// /usr/bin/chromium, driven through puppeteer-core; no browser is
// downloaded).
//
//   node gallery-test.js SAMPLE_DIR BIG_DIR OUT_DIR
//
// SAMPLE_DIR and BIG_DIR are extract folders on which gallery has run.
// What the page should show is worked out here from the manifest and the
// image files themselves (their digests against the manifest's: xxh128sum's
// for a manifest of format 2, SHA-256 for one of format 1), not taken
// from the page's data. SAMPLE_DIR holds the demo's textures with
// props.mll's orb_rgba8.dds edited (its top row red) and scene.mld's
// rings_i8.dds removed; BIG_DIR a tree of 2,000 textures. Screenshots go to
// OUT_DIR. Every request the page makes is logged there too, and any that
// is not a file: URL fails the run. Exit status 0 when every check holds.
"use strict";

const fs = require("fs");
const path = require("path");
const crypto = require("crypto");
const { execFileSync } = require("child_process");
const { pathToFileURL, fileURLToPath } = require("url");
const puppeteer = require("puppeteer-core");
const { PNG } = require("pngjs");

const [sampleDir, bigDir, outDir] = process.argv.slice(2);
if (!outDir) {
  console.error("usage: node gallery-test.js SAMPLE_DIR BIG_DIR OUT_DIR");
  process.exit(2);
}

// The checkerboard under pictures with alpha, as the page's style gives it.
const CHECKER = [[0xd0, 0xd0, 0xd0], [0xff, 0xff, 0xff]];

let failures = 0, passes = 0;
function check(ok, what) {
  if (ok) {
    passes++;
  } else {
    failures++;
    console.log("FAIL: " + what);
  }
}

// The digests of the files, in their order, of the kind the manifest names:
// XXH3-128 from xxh128sum (one run for all), SHA-256 from Node's crypto.
function digestsOf(hash, files) {
  if (hash === "sha256")
    return files.map((f) => crypto.createHash("sha256").update(fs.readFileSync(f)).digest("hex"));
  if (hash !== "xxh128") throw new Error("unknown hash " + hash);
  if (files.length === 0) return [];
  // Each line: the digest, two spaces, the name (a "\\" before a line whose
  // name needed escaping).
  const lines = execFileSync("xxh128sum", ["--", ...files], { encoding: "utf8", maxBuffer: 1 << 26 })
    .split("\n").filter((l) => l !== "");
  if (lines.length !== files.length) throw new Error("xxh128sum gave " + lines.length + " lines");
  return lines.map((l) => l.replace(/^\\/, "").slice(0, 32));
}

// The cards the page should show: one per texture in manifest order, with
// its game folder, its name and its marks.
function expectedCards(dir) {
  const m = JSON.parse(fs.readFileSync(path.join(dir, "velmora-manifest.json"), "utf8"));
  const present = [];
  for (const g of m.games)
    for (const t of g.textures)
      if (t.image != null) {
        const file = path.join(dir, ...t.image.split("/"));
        if (fs.existsSync(file)) present.push(file);
      }
  const digests = new Map();
  digestsOf(m.hash, present).forEach((d, i) => digests.set(present[i], d));
  const cards = [];
  for (const g of m.games)
    for (const t of g.textures) {
      const marks = [];
      if (t.image == null) {
        marks.push("no image");
      } else {
        const file = path.join(dir, ...t.image.split("/"));
        if (!fs.existsSync(file)) {
          marks.push("missing");
        } else {
          if (digests.get(file) !== (m.hash === "sha256" ? t.image_sha256 : t.image_digest))
            marks.push("edited");
        }
      }
      cards.push({ game: g.folder, name: t.name ?? t.place.split(" > ").pop(), format: t.format,
                   levels: t.levels, image: t.image, marks });
    }
  return cards;
}

// What the page's DOM shows of every card, in page order.
function shownCards(page) {
  return page.$$eval(".card", (cards) => cards.map((c) => ({
    game: c.closest("section").querySelector("h2").firstChild.textContent,
    name: c.querySelector(".name").textContent,
    marks: [...c.querySelectorAll(".tag")].map((t) => t.textContent),
    link: c.querySelector("a") ? c.querySelector("a").href : null,
    elements: c.querySelectorAll(".name *, .meta *").length,
    hidden: c.hidden,
  })));
}

async function visibleCount(page) {
  return page.$$eval(".card", (cards) => cards.filter((c) => !c.hidden).length);
}

async function setFilter(page, text) {
  await page.click("#filter", { clickCount: 3 });
  await page.keyboard.press("Backspace");
  if (text) await page.type("#filter", text);
}

// The box of the element at selector, in viewport pixels, once its picture
// has loaded.
async function pictureBox(page, selector) {
  await page.waitForFunction((s) => {
    const img = document.querySelector(s);
    return img && img.complete && img.naturalWidth > 0;
  }, { timeout: 10000 }, selector);
  return page.$eval(selector, (img) => {
    const r = img.getBoundingClientRect();
    return { x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) };
  });
}

async function screenshot(page, name) {
  const file = path.join(outDir, name);
  await page.screenshot({ path: file });
  return PNG.sync.read(fs.readFileSync(file));
}

// The colours of a screenshot inside a box, as "r,g,b" -> count.
function colours(png, box) {
  const seen = new Map();
  for (let y = box.y; y < box.y + box.h; y++)
    for (let x = box.x; x < box.x + box.w; x++) {
      const i = (y * png.width + x) * 4;
      const key = png.data[i] + "," + png.data[i + 1] + "," + png.data[i + 2];
      seen.set(key, (seen.get(key) || 0) + 1);
    }
  return seen;
}

// The share of a box's pixels for which test(r, g, b) holds.
function shareWhere(seen, test) {
  let n = 0, all = 0;
  for (const [key, count] of seen) {
    all += count;
    if (test(...key.split(",").map(Number))) n += count;
  }
  return all ? n / all : 0;
}

// The share of a box's pixels within tolerance of rgb.
function share(seen, rgb, tolerance) {
  return shareWhere(seen, (...c) => c.every((v, i) => Math.abs(v - rgb[i]) <= tolerance));
}

// glass_ramp's colour, opaque or over the light checkerboard: far more green
// and blue than red.
const teal = (r, g, b) => g - r > 60 && b - r > 60 && b >= 180;

async function openPage(browser, dir, log) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 900, deviceScaleFactor: 1 });
  const requests = [];
  const errors = [];
  await page.setRequestInterception(true);
  page.on("request", (r) => {
    requests.push(r.url());
    log.push(r.url());
    if (r.url().startsWith("file:")) r.continue();
    else r.abort();
  });
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  const url = pathToFileURL(path.join(dir, "index.html")).href;
  const t0 = Date.now();
  await page.goto(url, { waitUntil: "load" });
  await page.waitForSelector(".card");
  const ms = Date.now() - t0;
  return { page, requests, errors, ms };
}

function checkCommon(name, dir, opened, shown, want) {
  check(shown.length === want.length, `${name}: ${shown.length} cards, the manifest has ${want.length} textures`);
  let mismatches = 0;
  for (let i = 0; i < Math.min(shown.length, want.length); i++) {
    const s = shown[i], w = want[i];
    const same = s.game === w.game && s.name === w.name &&
      JSON.stringify(s.marks) === JSON.stringify(w.marks) && s.elements === 0;
    if (!same && mismatches++ < 5)
      console.log(`  card ${i}: shows ${JSON.stringify(s)}, expected ${JSON.stringify(w)}`);
    // The link names the image file itself.
    if (w.image != null && s.link && !w.marks.includes("missing") &&
        !fs.existsSync(fileURLToPath(s.link)) && mismatches++ < 5)
      console.log(`  card ${i}: its link ${s.link} names no file`);
  }
  check(mismatches === 0, `${name}: every card's game file, name, marks and link as expected`);
  const foreign = opened.requests.filter((u) => !u.startsWith("file:"));
  check(foreign.length === 0, `${name}: only file: requests (others: ${foreign.slice(0, 3).join(" ")})`);
  check(opened.errors.length === 0, `${name}: no script errors (${opened.errors.slice(0, 3).join(" | ")})`);
}

async function sample(browser) {
  const log = [];
  const opened = await openPage(browser, sampleDir, log);
  const { page } = opened;
  const want = expectedCards(sampleDir);
  const shown = await shownCards(page);
  checkCommon("sample", sampleDir, opened, shown, want);
  const title = await page.title();
  check(title === "Textures: " + path.basename(sampleDir), `sample: the title ${JSON.stringify(title)} names the folder as it is`);

  // The marks this tree was made with, by name.
  const find = (game, name) => shown.find((c) => c.game === game && c.name === name) || { marks: [] };
  check(JSON.stringify(find("props.mll", "orb_rgba8.gvr").marks) === '["edited"]',
        "sample: props.mll's orb_rgba8.gvr is marked edited");
  check(JSON.stringify(find("scene.mld", "rings_i8.gvr").marks) === '["missing"]',
        "sample: rings_i8.gvr is marked missing");
  check(shown.filter((c) => c.marks.length && !c.marks.includes("no image")).length === 2,
        "sample: no other card is marked edited or missing");
  check(shown.filter((c) => c.name === "t.gvr" && c.game === "names/one_name.mld").length === 2,
        "sample: both textures named t.gvr of one_name.mld have a card");
  const odd = shown.filter((c) => c.game.startsWith("odd <b>&\"'"));
  check(odd.length === 6 && odd.every((c) => c.elements === 0),
        "sample: the game file named odd <b>&\"'.mll shows its 6 cards, its name as text");
  await screenshot(page, "gallery.png");

  // The filter: by name, by game file, by format; the count follows.
  const total = want.length;
  const countText = () => page.$eval("#count", (e) => e.textContent);
  check(await countText() === `${total} textures`, "sample: the count shows every texture");
  for (const [text, expect] of [
    ["glass", want.filter((c) => c.name.includes("glass")).length],
    ["one_name", want.filter((c) => c.game.includes("one_name")).length],
    ["cmpr", want.filter((c) => c.format === "CMPR").length],
    ["ci8 props", want.filter((c) => c.format === "CI8" && c.game.startsWith("props")).length],
    ["missing", 1],
  ]) {
    await setFilter(page, text);
    const n = await visibleCount(page);
    check(n === expect && n < total, `sample: filter "${text}" shows ${n} cards, expected ${expect}`);
    check(await countText() === `${n} of ${total} textures`, `sample: filter "${text}": the count says ${await countText()}`);
  }

  // The checkerboard through glass_ramp's transparent left side, its teal on the right.
  await setFilter(page, "glass_ramp");
  const glassSel = ".card:not([hidden]) .thumb img";
  let box = await pictureBox(page, glassSel);
  let png = await screenshot(page, "filter-glass.png");
  const left = colours(png, { x: box.x, y: box.y, w: 12, h: box.h });
  check(share(left, CHECKER[0], 0) > 0.2 && share(left, CHECKER[1], 0) > 0.2,
        "sample: the checkerboard shows through glass_ramp's transparent left columns");
  const right = colours(png, { x: box.x + box.w - 12, y: box.y, w: 12, h: box.h });
  check(shareWhere(right, teal) > 0.95, "sample: glass_ramp's right side is teal");

  // floor_checker: the two RGB565 colours of its checkerboard, nothing else.
  await setFilter(page, "floor_checker");
  box = await pictureBox(page, glassSel);
  png = await screenshot(page, "filter-floor.png");
  const floor = colours(png, box);
  const slate = share(floor, [57, 69, 90], 2), sand = share(floor, [206, 182, 123], 2);
  check(slate > 0.4 && sand > 0.4 && slate + sand > 0.99,
        `sample: floor_checker shows slate and sand (${slate.toFixed(2)}, ${sand.toFixed(2)})`);

  // The edited orb: its thumbnail is made from the edited file, top row red.
  await setFilter(page, "props.mll orb_rgba8");
  check(await visibleCount(page) === 1, "sample: two words of the filter narrow to one card");
  box = await pictureBox(page, glassSel);
  png = await screenshot(page, "filter-orb.png");
  const top = colours(png, { x: box.x, y: box.y, w: box.w, h: 3 });
  check(share(top, [255, 0, 0], 0) > 0.99, "sample: the edited orb's thumbnail has its red top row");

  // The larger view: every level side by side, the alpha toggle.
  await setFilter(page, "glass_ramp");
  await page.click(".card:not([hidden])");
  await page.waitForSelector("#view:not([hidden])");
  const levels = await page.$$eval("#v-levels .lv", (l) => l.length);
  check(levels === want.find((c) => c.name === "glass_ramp.gvr").levels,
        `sample: the view shows glass_ramp's ${levels} levels`);
  box = await pictureBox(page, "#v-levels .lv img");
  const cut = await page.$eval("#v-levels .lv > div", (d) => {
    const r = d.getBoundingClientRect();
    return { x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) };
  });
  png = await screenshot(page, "view-alpha.png");
  let edge = colours(png, { x: cut.x, y: cut.y, w: Math.max(4, cut.w >> 4), h: cut.h });
  check(share(edge, CHECKER[0], 0) + share(edge, CHECKER[1], 0) > 0.5,
        "sample: the view shows level 0 over the checkerboard with alpha on");
  await page.click("#v-alpha");
  png = await screenshot(page, "view-opaque.png");
  edge = colours(png, { x: cut.x, y: cut.y, w: Math.max(4, cut.w >> 4), h: cut.h });
  check(share(edge, CHECKER[0], 0) + share(edge, CHECKER[1], 0) < 0.05 && shareWhere(edge, teal) > 0.95,
        "sample: with alpha off the transparent columns show their colour, no checkerboard");
  await page.keyboard.press("Escape");
  check(await page.$eval("#view", (v) => v.hidden), "sample: Escape closes the view");

  fs.writeFileSync(path.join(outDir, "requests-sample.txt"), log.join("\n") + "\n");
  await page.close();
}

async function big(browser) {
  const log = [];
  const opened = await openPage(browser, bigDir, log);
  const { page } = opened;
  const want = expectedCards(bigDir);
  const shown = await shownCards(page);
  checkCommon("big", bigDir, opened, shown, want);
  check(want.length >= 2000, `big: ${want.length} textures`);
  console.log(`big: ${want.length} cards shown ${opened.ms} ms after the page was asked for`);
  const thumbs = opened.requests.filter((u) => /\/\d{6}\.png$/.test(u)).length;
  check(thumbs > 0 && thumbs < want.length / 2, `big: thumbnails load lazily (${thumbs} of ${want.length} asked for)`);
  await screenshot(page, "big.png");
  for (const [text, expect] of [
    ["s0123.mld", 1],
    ["ci4", want.filter((c) => c.format === "CI4").length],
  ]) {
    await setFilter(page, text);
    const n = await visibleCount(page);
    check(n === expect, `big: filter "${text}" shows ${n} cards, expected ${expect}`);
  }
  fs.writeFileSync(path.join(outDir, "requests-big.txt"), log.join("\n") + "\n");
  await page.close();
}

(async () => {
  const browser = await puppeteer.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--font-render-hinting=none"],
  });
  try {
    await sample(browser);
    await big(browser);
  } finally {
    await browser.close();
  }
  console.log(`${passes} passed, ${failures} failed`);
  process.exit(failures ? 1 : 0);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
