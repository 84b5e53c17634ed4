// SPDX-License-Identifier: GPL-3.0-or-later
// The pages work without the scripts: the keys of a pass page follow the
// same links its buttons are, and the live page's events replace what a
// reload would fetch.
#include "web/web_assets.h"

namespace web {

namespace {

// The sixteen colours of the PC's text adapter, in its order (bit 0 blue,
// bit 1 green, bit 2 red, bit 3 bright), as the adapter's palette gives them.
constexpr std::string_view kStyle = R"CSS(
:root { color-scheme: light; --ink: #1d2329; --line: #c9d1d9; --soft: #f3f5f7; --link: #0b57d0; }
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.4 system-ui, sans-serif; color: var(--ink); background: #fff; }
header { display: flex; flex-wrap: wrap; gap: .3rem 1.2rem; align-items: baseline; padding: .6rem 1rem;
         background: #14202b; color: #fff; }
header strong { font-size: 1.1rem; letter-spacing: .04em; }
header a { color: #cfe3ff; text-decoration: none; }
header a[aria-current] { color: #fff; text-decoration: underline; }
main { padding: .8rem 1rem 2rem; max-width: 100rem; }
h1 { font-size: 1.25rem; margin: .2rem 0 .8rem; }
h2 { font-size: 1.05rem; margin: 1rem 0 .4rem; }
a { color: var(--link); }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; padding: .3rem .5rem; border-bottom: 1px solid var(--line); white-space: nowrap; }
th { background: var(--soft); }
td.n, th.n { text-align: right; font-variant-numeric: tabular-nums; }
.scroll { overflow-x: auto; }
form.filters { display: flex; flex-wrap: wrap; gap: .5rem .8rem; align-items: end; margin-bottom: .8rem; }
form.filters label { display: flex; flex-direction: column; font-size: .85rem; }
input, select, button { font: inherit; padding: .25rem .4rem; }
.error { background: #fde7e9; border: 1px solid #d1242f; padding: .6rem .8rem; }
.note { color: #57606a; }
nav.steps { display: flex; flex-wrap: wrap; gap: .4rem; align-items: center; margin: .4rem 0 .8rem; }
nav.steps a, nav.steps span.off { border: 1px solid var(--line); border-radius: .3rem; padding: .25rem .7rem;
                                  text-decoration: none; background: var(--soft); }
nav.steps span.off { color: #8c959f; }
.screens { display: flex; flex-wrap: wrap; gap: 1rem; align-items: flex-start; }
figure { margin: 0; max-width: 100%; overflow-x: auto; }
figcaption { font-size: .85rem; color: #57606a; margin-bottom: .2rem; }
/* 80 cells of a monospaced face are about 48.2 em wide: two pages side by
   side at 1280 pixels, one page across a phone. */
pre.grid { margin: 0; padding: 0; display: inline-block; background: #000;
           font: min(12px, calc((100vw - 40px) / 49))/1.2 "DejaVu Sans Mono", "Liberation Mono", monospace;
           border: 6px solid #000; }
code { white-space: pre; }
pre.grid span { white-space: pre; }
.f0{color:#000}.f1{color:#0000aa}.f2{color:#00aa00}.f3{color:#00aaaa}.f4{color:#aa0000}.f5{color:#aa00aa}
.f6{color:#aa5500}.f7{color:#aaaaaa}.f8{color:#555555}.f9{color:#5555ff}.f10{color:#55ff55}.f11{color:#55ffff}
.f12{color:#ff5555}.f13{color:#ff55ff}.f14{color:#ffff55}.f15{color:#ffffff}
.b0{background:#000}.b1{background:#0000aa}.b2{background:#00aa00}.b3{background:#00aaaa}
.b4{background:#aa0000}.b5{background:#aa00aa}.b6{background:#aa5500}.b7{background:#aaaaaa}
.k { animation: blink 1s steps(1) infinite; }
@keyframes blink { 50% { color: transparent; } }
.plot svg { max-width: 100%; height: auto; }
ol.frames { font-family: monospace; padding-left: 3rem; }
@media (max-width: 700px) {
  main { padding: .6rem .5rem 1.5rem; }
  pre.grid { border-width: 3px; }
  .screens { gap: .6rem; }
  th, td { padding: .25rem .35rem; }
}
)CSS";

// Left and right arrows, Home and End follow the pass page's own links.
constexpr std::string_view kStepScript = R"JS("use strict";
document.addEventListener("keydown", function (event) {
  if (event.altKey || event.ctrlKey || event.metaKey) return;
  if (event.target instanceof HTMLInputElement) return;
  var names = { ArrowLeft: "previous", ArrowRight: "next", Home: "first", End: "last" };
  var name = names[event.key];
  if (!name) return;
  var link = document.querySelector("nav.steps a[data-step='" + name + "']");
  if (link) { event.preventDefault(); window.location.assign(link.href); }
});
)JS";

// The server sends the live part of the page whole, made and escaped as the
// page itself is; the script only puts it in place.
constexpr std::string_view kLiveScript = R"JS("use strict";
(function () {
  var place = document.getElementById("live");
  if (!place || !window.EventSource) return;
  var events = new EventSource("/live/events");
  events.addEventListener("live", function (event) {
    var parsed = new DOMParser().parseFromString(event.data, "text/html");
    place.replaceChildren.apply(place, Array.prototype.slice.call(parsed.body.childNodes));
    place.setAttribute("data-updates", String(Number(place.getAttribute("data-updates") || "0") + 1));
  });
})();
)JS";

constexpr Asset kAssets[] = {
    {"/assets/view.css", "text/css; charset=utf-8", kStyle},
    {"/assets/step.js", "text/javascript; charset=utf-8", kStepScript},
    {"/assets/live.js", "text/javascript; charset=utf-8", kLiveScript},
};

}  // namespace

const Asset* FindAsset(std::string_view path) {
    for (const Asset& asset : kAssets) {
        if (asset.path == path) return &asset;
    }
    return nullptr;
}

}  // namespace web
