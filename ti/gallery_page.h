// The fixed text of the page velmora_ti gallery writes: its markup, style
// and script, with the places where gallery puts the folder's name and the
// card data.
#pragma once

// The page, in UTF-8. "{{title}}" stands for the folder's name (HTML-escaped),
// "{{data}}" for the card data (JSON that may stand in a script element);
// "{{marker}}" for gallery_page_marker. Nothing else in it takes that form.
const char* gallery_page_template();
