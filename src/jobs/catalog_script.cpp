// The 3D view draws as the viewer's device does: the same vertex layout (position, A8R8G8B8
// colour read as bytes B, G, R, A, uv), the same transforms (left-handed look-at, projection to
// depth 0..1 remapped to -1..1, the half-pixel shift), point-sampled wrapping textures, pixels
// whose alpha is below the textures' cut (TextureCache::kAlphaCut of 255) discarded, clockwise
// triangles shown and the others culled, depth less-or-equal, source-alpha blending, opaque slots
// before translucent ones. Each object's data comes from 3d/<stem>.js, a script that calls
// catalogObject(stem, data): a page opened as a file may load scripts beside it, but not fetch
// files.
#include "jobs/catalog_script.h"

#include "texture/texture_cache.h"

namespace facetry::app {

// The text is put together at program start, not at compile time, so it must not be used from
// another file's static initialiser. Between the two raw literals goes the alpha cut less one
// half. std::to_string writes a floating-point value with six decimals, and the shader language
// needs that decimal point, as it does not convert integers to float. With a cut of 100 the shader
// would test c.a * 255.0 < 99.500000, so a texel of alpha 99 is dropped and one of 100 is kept.
const std::string kCatalogScript = R"js((function () {
'use strict';
var cards = [].slice.call(document.querySelectorAll('.card'));
var box = document.getElementById('filter'), order = document.getElementById('sort');
var nomatch = document.getElementById('nomatch');
document.getElementById('tools').hidden = false;
cards.forEach(function (card, i) {
  var label = card.querySelector('.label');
  card.key = (card.dataset.name + ' ' + (label ? label.textContent : '')).toLowerCase();
  card.place = i;
});

function filter() {
  var text = box.value.trim().toLowerCase(), shown = 0;
  document.querySelectorAll('.count').forEach(function (count) {
    var section = document.getElementById(count.dataset.section), n = 0, all = 0;
    section.querySelectorAll('.card').forEach(function (card) {
      card.hidden = text !== '' && card.key.indexOf(text) < 0;
      all++;
      if (!card.hidden) n++;
    });
    shown += n;
    count.textContent = (n < all ? n + ' of ' : '') + all + (all === 1 ? ' object' : ' objects');
  });
  nomatch.textContent = 'No object matches \u201c' + box.value.trim() + '\u201d.';
  nomatch.hidden = shown > 0 || text === '';
}

function sort() {
  var by = order.value;
  document.querySelectorAll('.grid').forEach(function (grid) {
    var list = [].slice.call(grid.children);
    list.sort(function (a, b) {
      var d = by === 'name' ? 0 : (+b.dataset[by] || 0) - (+a.dataset[by] || 0);
      return d || a.place - b.place;
    });
    list.forEach(function (card) { grid.appendChild(card); });
  });
}
box.addEventListener('input', filter);
order.addEventListener('change', sort);

// --- The 3D view ---
var view = document.getElementById('view'), canvas = view.querySelector('canvas');
var noview = document.getElementById('noview'), large = document.getElementById('large');
var gl = null, program = null, where = {}, webgl2 = false;
var shown = null, parts = [], camera = null, fixed = null, pointers = {}, pushed = false;
var waiting = {};

var vertexShader = 'attribute vec3 position; attribute vec4 colour; attribute vec2 uv;\n' +
  'uniform mat4 view; uniform mat4 projection; uniform vec2 pixelShift;\n' +
  'varying vec4 vertexColour; varying vec2 texel;\n' +
  'void main() {\n' +
  '  vec4 p = projection * (view * vec4(position, 1.0));\n' +
  '  p.xy += pixelShift * p.w;\n' +
  '  p.z = 2.0 * p.z - p.w;\n' +
  '  gl_Position = p;\n' +
  '  vertexColour = colour.zyxw;\n' +
  '  texel = uv;\n' +
  '}\n';
var fragmentShader = '#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\n' +
  'precision mediump float;\n#endif\n' +
  'varying vec4 vertexColour; varying vec2 texel;\n' +
  'uniform sampler2D slotTexture; uniform bool textured; uniform bool wrap;\n' +
  'void main() {\n' +
  '  vec4 c = vertexColour;\n' +
  '  if (textured) c *= texture2D(slotTexture, wrap ? fract(texel) : texel);\n' +
  // Half a step below the cut, so that the 8-bit alpha the texel had is compared exactly.
  '  if (c.a * 255.0 < )js" + std::to_string(TextureCache::kAlphaCut - 0.5) +
                                   R"js() discard;\n' +
  '  gl_FragColor = c;\n' +
  '}\n';

function compile(kind, source) {
  var shader = gl.createShader(kind);
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  gl.attachShader(program, shader);
}

function context() {
  if (gl !== null) return gl;
  var attributes = {alpha: false, antialias: false, depth: true, stencil: false,
    premultipliedAlpha: false, preserveDrawingBuffer: true};
  gl = canvas.getContext('webgl2', attributes);
  webgl2 = !!gl;
  if (!gl) gl = canvas.getContext('webgl', attributes) || false;
  if (!gl) return gl;
  program = gl.createProgram();
  compile(gl.VERTEX_SHADER, vertexShader);
  compile(gl.FRAGMENT_SHADER, fragmentShader);
  gl.bindAttribLocation(program, 0, 'position');
  gl.bindAttribLocation(program, 1, 'colour');
  gl.bindAttribLocation(program, 2, 'uv');
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
    gl = false;
    return gl;
  }
  gl.useProgram(program);
  ['view', 'projection', 'pixelShift', 'textured', 'wrap', 'slotTexture'].forEach(function (n) {
    where[n] = gl.getUniformLocation(program, n);
  });
  gl.uniform1i(where.slotTexture, 0);
  gl.enable(gl.CULL_FACE);
  gl.frontFace(gl.CW);
  gl.cullFace(gl.BACK);
  gl.enable(gl.DEPTH_TEST);
  gl.depthFunc(gl.LEQUAL);
  gl.enable(gl.BLEND);
  gl.blendEquation(gl.FUNC_ADD);
  gl.blendFunc(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA);
  gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
  gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
  gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
  return gl;
}

function bytes(base64) {
  var text = atob(base64), out = new Uint8Array(text.length);
  for (var i = 0; i < text.length; i++) out[i] = text.charCodeAt(i);
  return out;
}

function power(n) { return (n & (n - 1)) === 0; }

// Textures repeat; WebGL 1 repeats only power-of-two sizes, so the shader wraps the others.
function texture(url, ready) {
  var slot = {texture: null, wrap: false}, image = new Image();
  image.onload = function () {
    var repeat = webgl2 || (power(image.width) && power(image.height));
    slot.texture = gl.createTexture();
    slot.wrap = !repeat;
    gl.bindTexture(gl.TEXTURE_2D, slot.texture);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, image);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
    var mode = repeat ? gl.REPEAT : gl.CLAMP_TO_EDGE;
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, mode);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, mode);
    ready();
  };
  image.onerror = ready;
  image.src = url;
  return slot;
}

function release() {
  parts.forEach(function (part) {
    gl.deleteBuffer(part.buffer);
    if (part.slot && part.slot.texture) gl.deleteTexture(part.slot.texture);
  });
  parts = [];
}

function build(data, done) {
  release();
  var pending = 1;
  var ready = function () { if (--pending === 0) done(); };
  var slots = data.textures.map(function (url) { pending++; return texture(url, ready); });
  data.spans.forEach(function (span) {
    var vertices = bytes(span.v), buffer = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
    gl.bufferData(gl.ARRAY_BUFFER, vertices, gl.STATIC_DRAW);
    parts.push({buffer: buffer, count: vertices.length / 24, opaque: span.o === 1,
      slot: span.t >= 0 ? slots[span.t] : null});
  });
  ready();
}

// The camera turns around the object's centre at a distance; it starts where the thumbnail's
// camera stands.
function start(data) {
  var c = data.camera, d = 0;
  for (var k = 0; k < 3; k++) d += (c.eye[k] - c.centre[k]) * (c.eye[k] - c.centre[k]);
  camera = {yaw: c.yaw, pitch: c.pitch, centre: c.centre, distance: Math.sqrt(d), eye: c.eye,
    fov: c.fov, near: c.near, far: c.far};
}

function forward(c) {
  return [Math.sin(c.yaw) * Math.cos(c.pitch), -Math.sin(c.pitch),
    Math.cos(c.yaw) * Math.cos(c.pitch)];
}

function eye(c) {
  if (c.eye) return c.eye;
  var f = forward(c);
  return [c.centre[0] - f[0] * c.distance, c.centre[1] - f[1] * c.distance,
    c.centre[2] - f[2] * c.distance];
}

function normal(v) {
  var l = Math.sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return [v[0] / l, v[1] / l, v[2] / l];
}
function cross(a, b) {
  return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
}
function dot(a, b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Left-handed look-at and a projection onto depth 0..1, column by column.
function viewMatrix(c) {
  var e = eye(c), f = normal(forward(c)), s = normal(cross([0, 1, 0], f)), u = cross(f, s);
  return new Float32Array([s[0], u[0], f[0], 0, s[1], u[1], f[1], 0, s[2], u[2], f[2], 0,
    -dot(s, e), -dot(u, e), -dot(f, e), 1]);
}
function projectionMatrix(c, aspect) {
  var t = Math.tan(c.fov / 2), n = c.near, f = c.far;
  return new Float32Array([1 / (aspect * t), 0, 0, 0, 0, 1 / t, 0, 0, 0, 0, f / (f - n), 1,
    0, 0, -(f * n) / (f - n), 0]);
}

function size() {
  if (fixed) return;
  var ratio = window.devicePixelRatio || 1;
  var w = Math.max(1, Math.round(canvas.clientWidth * ratio));
  var h = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
  }
}

function draw() {
  if (!gl || !camera) return;
  size();
  var w = canvas.width, h = canvas.height;
  gl.viewport(0, 0, w, h);
  gl.clearColor(0, 0, 128 / 255, 1);
  gl.clearDepth(1);
  gl.depthMask(true);
  gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
  gl.useProgram(program);
  gl.uniformMatrix4fv(where.view, false, viewMatrix(camera));
  gl.uniformMatrix4fv(where.projection, false, projectionMatrix(camera, w / h));
  gl.uniform2f(where.pixelShift, 1 / w, -1 / h);
  gl.enableVertexAttribArray(0);
  gl.enableVertexAttribArray(1);
  gl.enableVertexAttribArray(2);
  [true, false].forEach(function (opaque) {
    parts.forEach(function (part) {
      if (part.opaque !== opaque) return;
      var textured = !!(part.slot && part.slot.texture);
      gl.bindTexture(gl.TEXTURE_2D, textured ? part.slot.texture : null);
      gl.uniform1i(where.textured, textured ? 1 : 0);
      gl.uniform1i(where.wrap, textured && part.slot.wrap ? 1 : 0);
      gl.bindBuffer(gl.ARRAY_BUFFER, part.buffer);
      gl.vertexAttribPointer(0, 3, gl.FLOAT, false, 24, 0);
      gl.vertexAttribPointer(1, 4, gl.UNSIGNED_BYTE, true, 24, 12);
      gl.vertexAttribPointer(2, 2, gl.FLOAT, false, 24, 16);
      gl.drawArrays(gl.TRIANGLES, 0, part.count);
    });
  });
}

var frame = 0;
function redraw() {
  if (!frame) frame = requestAnimationFrame(function () { frame = 0; draw(); });
}

window.catalogObject = function (stem, data) {
  var then = waiting[stem];
  delete waiting[stem];
  if (then) then(data);
};

// Shows the object of `card`; `ready` runs once it is drawn.
function open(card, ready) {
  var stem = card.id, label = card.querySelector('.label');
  view.hidden = false;
  document.getElementById('viewname').textContent =
    card.dataset.name + (label ? ' ' + label.textContent : '');
  var picture = card.querySelector('img');
  var say = function (text) {
    canvas.hidden = true;
    noview.hidden = false;
    noview.textContent = text;
    large.hidden = !picture;
    if (picture) large.src = picture.getAttribute('src');
  };
  if (!context()) {
    say('This browser cannot draw with WebGL, so the object is shown as its thumbnail.');
    return;
  }
  canvas.hidden = false;
  noview.hidden = true;
  large.hidden = true;
  if (shown === stem) {
    draw();
    if (ready) ready();
    return;
  }
  shown = stem;
  camera = null;
  release();
  draw();
  waiting[stem] = function (data) {
    if (shown !== stem) return;
    build(data, function () {
      start(data);
      draw();
      if (ready) ready();
    });
  };
  var script = document.createElement('script');
  script.src = '3d/' + encodeURIComponent(stem) + '.js';
  script.onerror = function () {
    delete waiting[stem];
    shown = null;
    say('3d/' + stem + '.js could not be loaded.');
  };
  document.head.appendChild(script);
}

function close() {
  view.hidden = true;
  fixed = null;
}

function route() {
  var id = decodeURIComponent(location.hash.slice(1)), card = id && document.getElementById(id);
  if (card && card.classList.contains('card') && card.hasAttribute('data-v')) {
    open(card);
    return true;
  }
  close();
  return false;
}

function back() {
  if (pushed) {
    history.back();
    return;
  }
  history.replaceState(null, '', location.pathname + location.search);
  close();
}

window.addEventListener('hashchange', function () { pushed = route(); });
document.getElementById('back').addEventListener('click', back);
document.addEventListener('keydown', function (event) {
  if (!view.hidden && event.key === 'Escape') back();
});
window.addEventListener('resize', redraw);

// Dragging turns the camera around the object; the wheel and a pinch of two fingers zoom.
function spread() {
  var list = Object.keys(pointers).map(function (k) { return pointers[k]; });
  if (list.length < 2) return 0;
  return Math.hypot(list[0].x - list[1].x, list[0].y - list[1].y);
}
canvas.addEventListener('pointerdown', function (event) {
  canvas.setPointerCapture(event.pointerId);
  pointers[event.pointerId] = {x: event.clientX, y: event.clientY};
});
canvas.addEventListener('pointermove', function (event) {
  var p = pointers[event.pointerId];
  if (!p || !camera) return;
  var before = spread();
  var dx = event.clientX - p.x, dy = event.clientY - p.y;
  p.x = event.clientX;
  p.y = event.clientY;
  camera.eye = null;
  if (Object.keys(pointers).length >= 2) {
    var after = spread();
    if (before > 0 && after > 0) camera.distance *= before / after;
  } else {
    camera.yaw += dx * 0.01;
    camera.pitch = Math.max(-1.55, Math.min(1.55, camera.pitch + dy * 0.01));
  }
  redraw();
});
['pointerup', 'pointercancel'].forEach(function (name) {
  canvas.addEventListener(name, function (event) { delete pointers[event.pointerId]; });
});
canvas.addEventListener('wheel', function (event) {
  event.preventDefault();
  if (!camera) return;
  camera.eye = null;
  camera.distance *= Math.pow(1.15, event.deltaY > 0 ? 1 : event.deltaY < 0 ? -1 : 0);
  redraw();
}, {passive: false});

// For a picture of the 3D view at a given size from the thumbnail's camera: resolves to a PNG
// data URL of the canvas.
window.catalogView = {
  picture: function (stem, width, height) {
    return new Promise(function (resolve, reject) {
      var card = document.getElementById(stem);
      if (!card || !card.hasAttribute('data-v')) return reject(new Error('no 3D view: ' + stem));
      fixed = [width, height];
      canvas.width = width;
      canvas.height = height;
      canvas.style.width = width + 'px';
      canvas.style.height = height + 'px';
      canvas.style.flex = 'none';
      open(card, function () { resolve(canvas.toDataURL('image/png')); });
      if (!gl) reject(new Error('no WebGL'));
    });
  }
};

route();
})();
)js";

}  // namespace facetry::app
