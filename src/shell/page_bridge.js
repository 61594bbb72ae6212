// The page's side of the command bridge, injected by the shell into the app's own top frame
// before any page script runs. The shell appends the call with this run's settings:
//   ({ key, fileServerToken, fileServerUrl, argsUrl })
//
// Arguments travel as JSON text in a script message. Texts longer than BODY_ROAD_ABOVE (a whole
// word list) are posted to argsUrl first, as a request body, which the web view hands over
// without the message's conversions; the message then names the body by the ticket the shell
// answered. Calls made meanwhile wait for that hand-over, so the shell gets every call in the
// order the page made it. An argument the caller names as JSON text (options.jsonText: a word
// list already written by JSON.stringify) goes in such a body as a JSON value, not escaped into
// a string: its member comes last and the message names it ("r"), and the shell takes the text
// between its ":" and the body's closing "}" as the argument, byte for byte.
//
// window.__QEB__ (frozen, not replaceable):
//   invoke(name, args, options) -> Promise: resolves with the reply value (null for none),
//                         rejects with the error text itself (a string, never an Error object).
//                         options.jsonText: the key of a string argument holding JSON text.
//   listen(event, handler) -> Promise<unlisten>: handler({ event, id, payload }) for each event;
//                         calling unlisten() stops it.
//   fileServerToken, fileServerUrl: for URLs of the local file server
//                         (`${fileServerUrl}/files?path=...&token=${fileServerToken}`).
(function (config) {
  "use strict";
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.qeb;
  if (!channel || window.__QEB__) return;
  // Bound now, so page scripts cannot swap the transport underneath.
  var post = channel.postMessage.bind(channel);
  var upload = typeof window.fetch === "function" && config.argsUrl ? window.fetch.bind(window) : null;
  var key = config.key;
  var BODY_ROAD_ABOVE = 64 * 1024;
  var HAND_OVER_LIMIT_MS = 30000;
  // Settles once the latest call on the body road has been handed over; null when none is under way.
  var handing = null;

  function errorText(e) {
    if (typeof e === "string") return e;
    if (e && typeof e.message === "string") return e.message;
    return String(e);
  }

  function send(call) {
    return post(call).then(
      function (reply) {
        if (reply && reply.ok === true) return reply.value === undefined ? null : reply.value;
        throw reply && typeof reply.error === "string" ? reply.error : "invalid reply from the shell";
      },
      function (e) {
        throw errorText(e);
      }
    );
  }

  // The length in UTF-8 bytes of a JSON text (JSON.stringify leaves no lone surrogate in it):
  // each unit past U+007F adds a byte, past U+07FF another, and each half of a pair one more.
  // Only the rare non-ASCII units are visited.
  var beyondAscii = /[\u0080-\uffff]/g;
  function utf8Length(text) {
    var n = text.length;
    beyondAscii.lastIndex = 0;
    for (var m = beyondAscii.exec(text); m !== null; m = beyondAscii.exec(text)) {
      var c = m[0].charCodeAt(0);
      n += c < 0x800 || (c >= 0xd800 && c <= 0xdfff) ? 1 : 2;
    }
    return n;
  }

  // The ticket of the arguments handed over as a request body. A refusal rejects with the
  // shell's text; a road that fails to carry the body at all, or takes longer than
  // HAND_OVER_LIMIT_MS, rejects with null.
  function handOver(text) {
    // The shell learns the length and reads the body in one step. The text itself is the body
    // (the web view writes it out as UTF-8 and lets go of it once sent): a copy as bytes would
    // stay in the page until a collection, megabytes for every save of a long word list.
    var headers = { "X-QEB-Key": key, "Content-Type": "text/plain;charset=UTF-8", "X-QEB-Length": String(utf8Length(text)) };
    var body = text;
    var init = { method: "POST", headers: headers, body: body, cache: "no-store" };
    var timer = null;
    if (typeof AbortController === "function") {
      var controller = new AbortController();
      init.signal = controller.signal;
      timer = setTimeout(function () {
        controller.abort();
      }, HAND_OVER_LIMIT_MS);
    }
    return upload(config.argsUrl, init)
      .then(function (response) {
        return response.text().then(function (answer) {
          return { ok: response.ok, status: response.status, answer: answer };
        });
      })
      .then(
        function (r) {
          clearTimeout(timer);
          if (r.ok && r.answer) return r.answer;
          throw r.answer || "the application refused the call's arguments (status " + r.status + ")";
        },
        function () {
          clearTimeout(timer);
          throw null;
        }
      );
  }

  // The key of the argument to send as a JSON value, when the caller named one holding a text
  // large enough for the body road.
  function jsonTextKey(args, options) {
    var named = options && options.jsonText;
    if (upload === null || typeof named !== "string" || !args || typeof args !== "object") return null;
    if (!Object.prototype.hasOwnProperty.call(args, named)) return null;
    var value = args[named];
    return typeof value === "string" && value.length > BODY_ROAD_ABOVE ? named : null;
  }

  // The argument object as a body with args[raw] as a JSON value, last: the other arguments as
  // JSON.stringify writes them, then the text as it is (concatenated, not copied or escaped).
  function bodyWithJsonText(args, raw) {
    var rest = {};
    Object.keys(args).forEach(function (k) {
      if (k !== raw) rest[k] = args[k];
    });
    var head = JSON.stringify(rest);
    return head.slice(0, -1) + (head.length > 2 ? "," : "") + JSON.stringify(raw) + ":" + args[raw] + "}";
  }

  function invoke(name, args, options) {
    var text;
    var raw = jsonTextKey(args, options);
    try {
      text = raw === null ? JSON.stringify(args === undefined ? {} : args) : bodyWithJsonText(args, raw);
    } catch (e) {
      return Promise.reject(errorText(e));
    }
    // Arguments travel as JSON text, so even odd values (lone surrogates) reach the native
    // side, which answers them with an error instead of losing the call.
    if (text === undefined) text = "null";
    var call = { k: key, c: String(name) };
    var big = upload !== null && (raw !== null || text.length > BODY_ROAD_ABOVE);
    if (!big && !handing) {
      call.a = text;
      return send(call);
    }
    var ready = (handing || Promise.resolve()).then(function () {
      if (!big) {
        call.a = text;
        return call;
      }
      return handOver(text).then(
        function (ticket) {
          call.b = ticket;
          if (raw !== null) call.r = raw;
          return call;
        },
        function (e) {
          if (e !== null) throw e;
          // The body road is out of order: the message road still carries the call, only slower,
          // with every argument escaped as usual.
          call.a = raw === null ? text : JSON.stringify(args);
          return call;
        }
      );
    });
    // Sent before anything that waits on this hand-over.
    var replied = ready.then(send);
    var handed = ready.then(
      function () {},
      function () {}
    );
    handing = handed;
    handed.then(function () {
      if (handing === handed) handing = null;
    });
    return replied;
  }

  var listeners = new Map(); // event -> Map(id -> handler)
  var nextId = 1;

  function listen(event, handler) {
    if (typeof handler !== "function") return Promise.reject("listen needs a handler function");
    var id = nextId++;
    var forEvent = listeners.get(event);
    if (!forEvent) listeners.set(event, (forEvent = new Map()));
    // Registered at once, so nothing sent after this call is missed.
    forEvent.set(id, handler);
    function unlisten() {
      var m = listeners.get(event);
      if (m && m.delete(id)) {
        if (m.size === 0) listeners.delete(event);
        invoke("plugin:event|unlisten", { event: event, eventId: id }).catch(function () {});
      }
    }
    return invoke("plugin:event|listen", { event: event, handler: id }).then(
      function () {
        return unlisten;
      },
      function (e) {
        unlisten();
        throw e;
      }
    );
  }

  // Called by the shell with the payload as JSON text.
  function dispatch(event, payloadJson) {
    var forEvent = listeners.get(event);
    if (!forEvent) return;
    var payload;
    try {
      payload = JSON.parse(payloadJson);
    } catch (e) {
      return;
    }
    Array.from(forEvent).forEach(function (entry) {
      try {
        entry[1]({ event: event, id: entry[0], payload: payload });
      } catch (e) {
        console.error(e);
      }
    });
  }

  var api = Object.freeze({
    invoke: invoke,
    listen: listen,
    fileServerToken: config.fileServerToken,
    fileServerUrl: config.fileServerUrl,
  });
  Object.defineProperty(window, "__QEB__", { value: api, enumerable: false, configurable: false, writable: false });
  Object.defineProperty(window, "__QEB_DISPATCH__", {
    value: dispatch,
    enumerable: false,
    configurable: false,
    writable: false,
  });
})
