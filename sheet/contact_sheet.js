(function () {
  "use strict";
  var list = document.getElementById("pieces");
  var controls = document.getElementById("controls");
  if (!list || !controls) {
    document.body.setAttribute("data-judged", "all");
    return;
  }
  var pieces = Array.prototype.slice.call(list.querySelectorAll(".piece"));
  var undecodedCount = document.getElementById("undecoded-count");
  var judgedCount = document.getElementById("judged-count");
  var judging = document.getElementById("judging");
  var undecoded = 0, judged = 0, next = 0;
  controls.hidden = false;

  function judgeNext() {
    if (next >= pieces.length) return;
    var piece = pieces[next++];
    var probe = new Image();
    probe.onload = function () { record(piece, probe.naturalWidth > 0); };
    probe.onerror = function () { record(piece, false); };
    probe.src = piece.querySelector("img").src;
  }
  function record(piece, decoded) {
    piece.setAttribute("data-decoded", decoded ? "yes" : "no");
    if (!decoded) undecoded++;
    judged++;
    if (!decoded) {
      if (list.classList.contains("hide-undecoded")) countShown();
    }
    undecodedCount.textContent = String(undecoded);
    judgedCount.textContent = String(judged);
    if (judged === pieces.length) {
      judging.hidden = true;
      document.body.setAttribute("data-judged", "all");
    }
    judgeNext();
  }
  if (pieces.length === 0) {
    judging.hidden = true;
    document.body.setAttribute("data-judged", "all");
  }
  for (var i = 0; i < 6; i++) judgeNext();

  var shownCount = document.getElementById("shown-count");
  function countShown() {
    var shown = 0;
    pieces.forEach(function (piece) { if (piece.offsetParent !== null) shown++; });
    shownCount.textContent = String(shown);
  }
  document.getElementById("hide-undecoded").addEventListener("change", function (event) {
    list.classList.toggle("hide-undecoded", event.target.checked);
    countShown();
  });
  var show = document.getElementById("show");
  function showOnly(state) {
    list.setAttribute("data-show", state);
    countShown();
  }
  show.addEventListener("change", function (event) { showOnly(event.target.value); });
  function compareDigits(a, b) {
    return a.length - b.length || (a < b ? -1 : a > b ? 1 : 0);
  }
  function byOffset(a, b) {
    return compareDigits(a.getAttribute("data-offset"), b.getAttribute("data-offset"));
  }
  function bySize(a, b) {
    return compareDigits(a.getAttribute("data-size"), b.getAttribute("data-size")) ||
           byOffset(a, b);
  }
  function byPlace(name) {
    return function (a, b) { return Number(a.getAttribute(name)) - Number(b.getAttribute(name)); };
  }
  var orders = {
    "offset": byOffset,
    "size-down": function (a, b) { return bySize(b, a); },
    "size-up": bySize,
    "date": byPlace("data-date-place"),
    "name": byPlace("data-name-place")
  };
  var order = document.getElementById("order");
  function orderBy(key) {
    pieces.slice().sort(orders[key] || byOffset).forEach(function (piece) {
      list.appendChild(piece);
    });
  }
  order.addEventListener("change", function (event) { orderBy(event.target.value); });
  var asked = Object.create(null);
  location.hash.slice(1).split("&").forEach(function (pair) {
    var at = pair.indexOf("=");
    if (at > 0) asked[pair.slice(0, at)] = pair.slice(at + 1);
  });
  if (/^(all|whole|joined|incomplete)$/.test(asked.show || "")) {
    show.value = asked.show;
    showOnly(asked.show);
  }
  if (/^(offset|size-down|size-up|date|name)$/.test(asked.order || "")) {
    order.value = asked.order;
    orderBy(asked.order);
  }
})();
