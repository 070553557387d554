// The viewer of meshinfo's page: draws each model's triangles with three.js, colours the numbered
// planes as the PNG does, lets the legend hide them, and tells what facet is under the pointer.
// Everything it shows comes from the page itself; it loads nothing from anywhere.
import * as THREE from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';

const settings = JSON.parse(document.getElementById('page-settings').textContent);
const canvas = document.getElementById('view');
const inspectBox = document.getElementById('inspect');
const viewMessage = document.getElementById('view-message');

// The page's colours are the PNG's bytes: no colour-space conversion anywhere.
THREE.ColorManagement.enabled = false;

const timings = {}; // milliseconds, for tests and benchmarks

const models = [...document.querySelectorAll('section.model')].map((section) => ({
    section,
    number: Number(section.dataset.model),
    name: section.querySelector('.file-name').textContent,
    data: JSON.parse(section.querySelector('script.model-data').textContent),
    mesh: null, // built when first shown
}));

function percent(share) {
    return `${(100 * share).toFixed(1)} %`;
}

function grouped(n) {
    return String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}

function number(x) {
    return x === null ? 'not finite' : String(Number(x.toPrecision(6)));
}

function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
}

function rgb(color) {
    return `rgb(${color[0]}, ${color[1]}, ${color[2]})`;
}

// ---- the triangles: base64 in the page or in its side-car script, laid out by mesh_payload.cpp

function decodeBase64(text) {
    if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(text);
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
}

function payloadOf(model) {
    const { data, section } = model;
    if (data.mesh === 'inline') return decodeBase64(section.querySelector('script.model-mesh').textContent.trim());
    if (data.mesh === 'sidecar') {
        const text = window.meshinfoMeshes && window.meshinfoMeshes[model.number];
        if (typeof text !== 'string') {
            const file = section.querySelector('script.model-sidecar').dataset.file;
            throw new Error(`the triangles are in the file ${file}, which is not beside the page: keep it in the page's folder`);
        }
        delete window.meshinfoMeshes[model.number]; // the text is not needed once decoded
        return decodeBase64(text);
    }
    return null;
}

// Sorts the triangles by plane (plane 1 first, the other facets last), so that each plane is one
// range of vertices that a toggle can hide, and builds the vertex arrays.

function buildMesh(model) {
    const { data } = model;
    let started = performance.now();
    const bytes = payloadOf(model);
    timings.decode = performance.now() - started;
    started = performance.now();
    if (bytes === null) return null;
    const shown = data.shown;
    if (bytes.byteLength !== shown * (36 + data.planeBytes)) throw new Error('the page\'s triangle data is damaged');
    const corners = new Float32Array(bytes.buffer, bytes.byteOffset, shown * 9);
    const PlaneArray = data.planeBytes === 1 ? Uint8Array : data.planeBytes === 2 ? Uint16Array : Uint32Array;
    const planeOf = new PlaneArray(bytes.buffer, bytes.byteOffset + shown * 36, shown);

    const colors = new Map(data.planes.map((row) => [row.plane, row.color]));
    const planeCount = data.planes.length;
    // rank: 0 .. planeCount - 1 for the numbered planes, planeCount for the rest
    const rankOf = (plane) => (plane > 0 && plane <= planeCount ? plane - 1 : planeCount);
    const starts = new Uint32Array(planeCount + 2);
    for (let i = 0; i < shown; ++i) ++starts[rankOf(planeOf[i]) + 1];
    for (let r = 1; r < starts.length; ++r) starts[r] += starts[r - 1];
    const next = starts.slice(0, planeCount + 1);
    const order = new Uint32Array(shown); // sorted position -> payload position
    const positions = new Float32Array(shown * 9);
    for (let i = 0; i < shown; ++i) {
        const k = next[rankOf(planeOf[i])]++;
        order[k] = i;
        for (let c = 0; c < 9; ++c) positions[k * 9 + c] = corners[i * 9 + c];
    }
    // per vertex: the colour, and in alpha whether the triangle is shown
    const shade = new Uint8Array(shown * 12);
    const shade32 = new Uint32Array(shade.buffer); // RGBA in memory order: little-endian words
    for (let r = 0; r <= planeCount; ++r) {
        const color = r < planeCount ? colors.get(r + 1) : data.other.color;
        const word = (color[0] | (color[1] << 8) | (color[2] << 16) | (255 << 24)) >>> 0;
        shade32.fill(word, starts[r] * 3, starts[r + 1] * 3);
    }

    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute('position', new THREE.BufferAttribute(positions, 3));
    const shadeAttribute = new THREE.BufferAttribute(shade, 4, true);
    geometry.setAttribute('shade', shadeAttribute);

    // the frame fits the finite triangles with an area: records that got no vertices are points
    const box = new THREE.Box3();
    const p = new THREE.Vector3();
    let drawable = 0;
    for (let t = 0; t < shown; ++t) {
        const o = t * 9;
        let finite = true;
        for (let c = 0; c < 9; ++c) finite = finite && Number.isFinite(positions[o + c]);
        const point =
            positions[o] === positions[o + 3] && positions[o + 3] === positions[o + 6] &&
            positions[o + 1] === positions[o + 4] && positions[o + 4] === positions[o + 7] &&
            positions[o + 2] === positions[o + 5] && positions[o + 5] === positions[o + 8];
        if (!finite || point) continue;
        for (let c = 0; c < 3; ++c) box.expandByPoint(p.fromArray(positions, o + c * 3));
        if (drawable === 0 && hasArea(positions, o)) ++drawable; // one is enough to know
    }
    if (box.isEmpty()) box.set(new THREE.Vector3(-1, -1, -1), new THREE.Vector3(1, 1, 1));
    const sphere = box.getBoundingSphere(new THREE.Sphere());
    if (!(sphere.radius > 0)) sphere.radius = 1;
    geometry.boundingSphere = sphere;
    geometry.boundingBox = box;
    timings.arrays = performance.now() - started;
    return { geometry, shadeAttribute, shade, order, starts, planeCount, sphere, drawable, visible: new Array(planeCount + 1).fill(true) };
}

// ---- drawing: the PNG's flat shading, the light beside the eye, both sides lit alike

const lightInView = new THREE.Vector3(-settings.lightLeft, settings.lightUp, 1).normalize();

const surfaceMaterial = new THREE.ShaderMaterial({
    uniforms: {
        light: { value: lightInView },
        planeDarkest: { value: settings.planeDarkest },
        greyDarkest: { value: settings.greyDarkest },
    },
    vertexShader: `
        attribute vec4 shade;
        varying vec3 viewPosition;
        flat varying vec4 baseColor;
        void main() {
            baseColor = shade;
            vec4 p = modelViewMatrix * vec4(position, 1.0);
            viewPosition = p.xyz;
            gl_Position = shade.a < 0.5 ? vec4(2.0, 2.0, 2.0, 1.0) : projectionMatrix * p;
        }`,
    fragmentShader: `
        uniform vec3 light;
        uniform float planeDarkest;
        uniform float greyDarkest;
        varying vec3 viewPosition;
        flat varying vec4 baseColor;
        void main() {
            vec3 n = normalize(cross(dFdx(viewPosition), dFdy(viewPosition)));
            float facing = clamp(abs(dot(n, light)), 0.0, 1.0);
            vec3 base = baseColor.rgb;
            float darkest = base.r == base.g && base.g == base.b ? greyDarkest : planeDarkest;
            gl_FragColor = vec4(base * (darkest + (1.0 - darkest) * facing), 1.0);
        }`,
    side: THREE.DoubleSide,
    // the facets a little behind their edges, so that the checks' edges drawn on them show
    polygonOffset: true,
    polygonOffsetFactor: 1,
    polygonOffsetUnits: 1,
});

// The facet under a pixel: each triangle drawn in its own number (plus one; 0 is the background).
const pickMaterial = new THREE.ShaderMaterial({
    vertexShader: `
        attribute vec4 shade;
        flat varying uint facet;
        void main() {
            facet = uint(gl_VertexID / 3) + 1u;
            gl_Position = shade.a < 0.5 ? vec4(2.0, 2.0, 2.0, 1.0) : projectionMatrix * modelViewMatrix * vec4(position, 1.0);
        }`,
    fragmentShader: `
        flat varying uint facet;
        void main() {
            gl_FragColor = vec4(float(facet & 255u), float((facet >> 8) & 255u), float((facet >> 16) & 255u),
                                float((facet >> 24) & 255u)) / 255.0;
        }`,
    side: THREE.DoubleSide,
});

let renderer = null;
try {
    // smooth edges cost four samples a pixel: on a large model, in software WebGL, that is seconds
    const largest = Math.max(0, ...models.map((m) => m.data.shown || 0));
    renderer = new THREE.WebGLRenderer({ canvas, antialias: largest <= 250000, preserveDrawingBuffer: true });
    renderer.outputColorSpace = THREE.LinearSRGBColorSpace;
    const [r, g, b] = settings.background;
    renderer.setClearColor(new THREE.Color(r / 255, g / 255, b / 255), 1);
    renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
} catch (error) {
    renderer = null;
    viewMessage.textContent = 'This browser gives the page no WebGL, so the model cannot be drawn; the report is in the panel.';
    viewMessage.hidden = false;
}

const scene = new THREE.Scene();
const pickScene = new THREE.Scene();
const camera = new THREE.OrthographicCamera(-1, 1, 1, -1, 0, 10);
const pickTarget = new THREE.WebGLRenderTarget(1, 1);
const marker = new THREE.LineLoop(
    new THREE.BufferGeometry().setAttribute('position', new THREE.BufferAttribute(new Float32Array(9), 3)),
    new THREE.LineBasicMaterial({ color: 0x000000, depthTest: false }),
);
marker.renderOrder = 1;
marker.visible = false;
marker.frustumCulled = false; // a facet's corners may not be finite

// The model, its marker and its edges move together when it is laid flat: `placement` takes the
// file's coordinates to the bed's.
const modelGroup = new THREE.Group();
const pickGroup = new THREE.Group();
for (const group of [modelGroup, pickGroup]) group.matrixAutoUpdate = false;
scene.add(modelGroup);
pickScene.add(pickGroup);
const placement = new THREE.Matrix4();
let bed = null; // the grid under a laid-flat model
let placedOn = null; // the support it stands on, or null: as in the file

let controls = null;
let current = null; // the model shown
let framePending = false;

// Frames are drawn on demand, at most one per display frame: a large model takes long to draw.
let frameWanted = false;

function draw() {
    frameWanted = false;
    const started = performance.now();
    renderer.render(scene, camera);
    if (timings.frame === undefined) timings.frame = performance.now() - started;
}

function render() {
    if (renderer === null) return;
    frameWanted = true;
    if (framePending) return;
    framePending = true;
    requestAnimationFrame(() => {
        framePending = false;
        if (frameWanted) draw();
    });
}

const drawnSize = { width: 0, height: 0 };

// Fits the drawing buffer to the canvas; true when it changed (and the frame was drawn again).
function resize() {
    if (renderer === null) return false;
    const width = Math.max(1, canvas.clientWidth);
    const height = Math.max(1, canvas.clientHeight);
    if (width === drawnSize.width && height === drawnSize.height) return false;
    fitFrustum();
    Object.assign(drawnSize, { width, height });
    renderer.setSize(width, height, false);
    draw(); // at once: a resized canvas is blank until drawn
    return true;
}

function fitFrustum() {
    const radius = current && current.mesh ? current.mesh.sphere.radius * (placedOn ? 1.25 : 1) : 1;
    const aspect = Math.max(1, canvas.clientWidth) / Math.max(1, canvas.clientHeight);
    const half = radius * 1.08;
    camera.left = -half * Math.max(aspect, 1);
    camera.right = half * Math.max(aspect, 1);
    camera.top = half / Math.min(aspect, 1);
    camera.bottom = -half / Math.min(aspect, 1);
    camera.near = 0;
    camera.far = radius * 8;
    camera.updateProjectionMatrix();
}

const upVectors = { x: new THREE.Vector3(1, 0, 0), y: new THREE.Vector3(0, 1, 0), z: new THREE.Vector3(0, 0, 1) };

// The PNG's view: toward the corner the picture chose, the model's up axis up.
// The model's sphere where it stands now.
function placedSphere() {
    return current.mesh.sphere.clone().applyMatrix4(placement);
}

function resetView() {
    if (!current || !current.mesh) return;
    const sphere = placedSphere();
    // laid flat, the bed is the xy plane: seen from the front, above, a little from the right
    const toward = placedOn ? new THREE.Vector3(0.6, -1, 0.7).normalize() : new THREE.Vector3().fromArray(current.data.view.toward).normalize();
    camera.up.copy(placedOn ? upVectors.z : upVectors[current.data.up] || upVectors.z);
    camera.position.copy(sphere.center).addScaledVector(toward, sphere.radius * 4);
    camera.zoom = 1;
    camera.lookAt(sphere.center);
    if (controls) controls.dispose();
    controls = new OrbitControls(camera, canvas);
    controls.target.copy(sphere.center);
    controls.zoomToCursor = true;
    controls.addEventListener('change', render);
    controls.update();
    fitFrustum();
    clearInspection();
    render();
}

// ---- what is under the pointer

function facetAt(clientX, clientY) {
    if (renderer === null || !current || !current.mesh) return null;
    const rect = canvas.getBoundingClientRect();
    const ratio = renderer.getPixelRatio();
    const x = Math.floor((clientX - rect.left) * ratio);
    const y = Math.floor((clientY - rect.top) * ratio);
    const width = Math.floor(rect.width * ratio);
    const height = Math.floor(rect.height * ratio);
    if (x < 0 || y < 0 || x >= width || y >= height) return null;
    camera.setViewOffset(width, height, x, y, 1, 1);
    renderer.setRenderTarget(pickTarget);
    renderer.setClearColor(0x000000, 0);
    renderer.clear();
    renderer.render(pickScene, camera);
    const pixel = new Uint8Array(4);
    renderer.readRenderTargetPixels(pickTarget, 0, 0, 1, 1, pixel);
    renderer.setRenderTarget(null);
    const [r, g, b] = settings.background;
    renderer.setClearColor(new THREE.Color(r / 255, g / 255, b / 255), 1);
    camera.clearViewOffset();
    const id = pixel[0] + pixel[1] * 256 + pixel[2] * 65536 + pixel[3] * 16777216;
    return id === 0 ? null : id - 1;
}

function describe(sorted) {
    const { mesh, data } = current;
    const payloadIndex = mesh.order[sorted];
    const facet = payloadIndex * data.stride;
    let rank = 0;
    while (rank < mesh.planeCount && sorted >= mesh.starts[rank + 1]) ++rank;
    const p = mesh.geometry.attributes.position.array;
    const o = sorted * 9;
    const info = { facet, plane: 0, corners: [...p.subarray(o, o + 9)] };
    if (rank < mesh.planeCount) {
        const row = data.planes[rank];
        Object.assign(info, { plane: row.plane, area: row.area, share: row.share, normal: row.normal });
    } else {
        Object.assign(info, { area: data.other.area, share: data.other.share, normal: facetNormal(info.corners) });
    }
    return info;
}

function hasArea(c, o) {
    const a0 = c[o + 3] - c[o], a1 = c[o + 4] - c[o + 1], a2 = c[o + 5] - c[o + 2];
    const b0 = c[o + 6] - c[o + 3], b1 = c[o + 7] - c[o + 4], b2 = c[o + 8] - c[o + 5];
    return a1 * b2 - a2 * b1 !== 0 || a2 * b0 - a0 * b2 !== 0 || a0 * b1 - a1 * b0 !== 0;
}

// The facet's own unit normal, (v2 - v1) x (v3 - v2) as the library computes it (in doubles here).
function facetNormal(c) {
    const a = [c[3] - c[0], c[4] - c[1], c[5] - c[2]];
    const b = [c[6] - c[3], c[7] - c[4], c[8] - c[5]];
    const n = [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
    const length = Math.hypot(n[0], n[1], n[2]);
    return length > 0 ? n.map((v) => v / length) : [0, 0, 0];
}

function inspect(sorted) {
    if (sorted === null) {
        clearInspection();
        return;
    }
    const info = describe(sorted);
    const normal = info.normal.map(number).join(', ');
    const lines =
        info.plane > 0
            ? [`plane ${info.plane}`, `group area ${number(info.area)} (${percent(info.share)} of the model)`, `normal ${normal} (the plane's, truncated)`]
            : ['in no numbered plane', `other facets' area ${number(info.area)} (${percent(info.share)})`, `normal ${normal} (the facet's)`];
    lines.push(`facet ${grouped(info.facet)} (from 0, in file order)`);
    inspectBox.replaceChildren(...lines.map((line) => element('div', '', line)));
    inspectBox.dataset.plane = String(info.plane);
    inspectBox.dataset.facet = String(info.facet);
    const position = marker.geometry.attributes.position; // in the file's coordinates, as the group
    position.array.set(info.corners);
    position.needsUpdate = true;
    marker.visible = true;
    render();
}

function clearInspection() {
    inspectBox.replaceChildren();
    delete inspectBox.dataset.plane;
    delete inspectBox.dataset.facet;
    marker.visible = false;
    render();
}

// Finding the facet draws the whole model once: on a large one, only a click does it.
const kHoverLimit = 250000;
let hoverPending = null;
canvas.addEventListener('pointermove', (event) => {
    if (event.buttons !== 0 || !current || !current.mesh || current.data.shown > kHoverLimit) return;
    const first = hoverPending === null;
    hoverPending = [event.clientX, event.clientY];
    if (first)
        requestAnimationFrame(() => {
            const [x, y] = hoverPending;
            hoverPending = null;
            inspect(facetAt(x, y));
        });
});
let pressedAt = null;
canvas.addEventListener('pointerdown', (event) => (pressedAt = [event.clientX, event.clientY]));
canvas.addEventListener('pointerup', (event) => {
    // a click, not the end of a drag
    if (pressedAt && Math.hypot(event.clientX - pressedAt[0], event.clientY - pressedAt[1]) < 4)
        inspect(facetAt(event.clientX, event.clientY));
    pressedAt = null;
});

// ---- keyboard: the view can be turned, zoomed, panned and inspected without a pointer

canvas.addEventListener('keydown', (event) => {
    if (!controls) return;
    const step = Math.PI / 18;
    const panStep = canvas.clientHeight / 12;
    const keys = {
        ArrowLeft: () => (event.shiftKey ? controls.pan(panStep, 0) : controls.rotateLeft(step)),
        ArrowRight: () => (event.shiftKey ? controls.pan(-panStep, 0) : controls.rotateLeft(-step)),
        ArrowUp: () => (event.shiftKey ? controls.pan(0, panStep) : controls.rotateUp(step)),
        ArrowDown: () => (event.shiftKey ? controls.pan(0, -panStep) : controls.rotateUp(-step)),
        '+': () => controls.dollyOut(1.25),
        '=': () => controls.dollyOut(1.25),
        '-': () => controls.dollyIn(1.25),
        r: resetView,
        R: resetView,
        Enter: () => inspectCentre(),
        ' ': () => inspectCentre(),
        Escape: clearInspection,
    };
    const action = keys[event.key];
    if (!action) return;
    event.preventDefault();
    action();
    render();
});

function inspectCentre() {
    const rect = canvas.getBoundingClientRect();
    inspect(facetAt(rect.left + rect.width / 2, rect.top + rect.height / 2));
}

document.getElementById('reset-view').addEventListener('click', () => {
    resetView();
    canvas.focus();
});

// ---- the legend: the PNG's rows, each a button that shows or hides its plane

function setPlaneVisible(model, rank, visible) {
    const { mesh } = model;
    const button = model.section.querySelector(`button[data-rank="${rank}"]`);
    if (button) button.setAttribute('aria-pressed', String(visible));
    if (!mesh) return;
    mesh.visible[rank] = visible;
    const first = mesh.starts[rank] * 3;
    const last = mesh.starts[rank + 1] * 3;
    for (let v = first; v < last; ++v) mesh.shade[v * 4 + 3] = visible ? 255 : 0;
    mesh.shadeAttribute.clearUpdateRanges();
    mesh.shadeAttribute.addUpdateRange(first * 4, (last - first) * 4);
    mesh.shadeAttribute.needsUpdate = true;
    if (inspectBox.dataset.facet !== undefined) clearInspection();
    render();
}

function buildLegend(model) {
    const { data, section } = model;
    const legend = section.querySelector('.legend');
    legend.replaceChildren();
    if (data.mesh === 'none') return;
    if (!data.planesSought) {
        legend.append(element('p', 'legend-note', 'planes not sought'));
        return;
    }
    if (data.groups <= 0 || data.planes.length === 0) legend.append(element('p', 'legend-note', 'no planes found'));
    const list = element('div', 'legend-rows');
    list.setAttribute('role', 'group');
    list.setAttribute('aria-label', 'Planes: press to hide or show');
    const head = element('div', 'legend-head');
    head.append(element('span', '', 'plane'), element('span', '', 'area'));
    if (data.planes.length > 0) legend.append(head);
    const row = (rank, color, label, share, title) => {
        const button = element('button', 'legend-row');
        button.type = 'button';
        button.dataset.rank = String(rank);
        button.setAttribute('aria-pressed', 'true');
        button.title = title;
        const swatch = element('span', 'swatch');
        swatch.style.backgroundColor = rgb(color);
        button.append(swatch, element('span', 'legend-label', label), element('span', 'legend-share', share));
        button.addEventListener('click', () => setPlaneVisible(model, rank, button.getAttribute('aria-pressed') !== 'true'));
        list.append(button);
    };
    data.planes.forEach((plane, rank) =>
        row(rank, plane.color, String(plane.plane), percent(plane.share), `plane ${plane.plane}: ${grouped(plane.facets)} facets, press to hide or show`),
    );
    row(data.planes.length, data.other.color, 'other facets', '', 'the facets in no numbered plane, press to hide or show');
    legend.append(list);
    const groups = data.groups === 1 ? '1 orientation group' : `${grouped(data.groups)} orientation groups`;
    legend.append(element('p', 'legend-note', groups));
}

// ---- lay flat and mesh checks: drawn when the page's data carries them
//
// data.supports: the planes the model can stand on, the largest first, [{plane, group, area,
// contactArea, stable, margin, normal, rotation}]: the library's supporting planes, the rotation
// (3 x 3, row-major) the one its lay flat uses, which turns the plane's normal to -z.
// data.checks: {watertight, oriented; boundary, nonManifold: edge counts; edges: {boundary,
// nonManifold: x1, y1, z1, x2, y2, z2 per edge as little-endian floats in base64, the file's
// coordinates, at most a million of each}; shellCount; shells: [{facets, area, closed}], the first
// thousand}.

const edgeColors = { boundary: [255, 0, 255], nonManifold: [0, 0, 0] };

function placeOn(model, support) {
    placedOn = support;
    placement.identity();
    if (support && model.mesh) {
        // turned by the plane's rotation, then moved so that its lowest point is at z = 0 (the
        // plane, for a supporting one) and its footprint centred on the bed's origin
        const [a, b, c, d, e, f, g, h, i] = support.rotation;
        const p = model.mesh.geometry.attributes.position.array;
        const low = [Infinity, Infinity, Infinity];
        const high = [-Infinity, -Infinity, -Infinity];
        for (let k = 0; k < p.length; k += 3) {
            const x = p[k], y = p[k + 1], z = p[k + 2];
            if (!Number.isFinite(x) || !Number.isFinite(y) || !Number.isFinite(z)) continue;
            const turned = [a * x + b * y + c * z, d * x + e * y + f * z, g * x + h * y + i * z];
            for (let q = 0; q < 3; ++q) {
                low[q] = Math.min(low[q], turned[q]);
                high[q] = Math.max(high[q], turned[q]);
            }
        }
        const move = Number.isFinite(low[2]) ? [-(low[0] + high[0]) / 2, -(low[1] + high[1]) / 2, -low[2]] : [0, 0, 0];
        placement.set(a, b, c, move[0], d, e, f, move[1], g, h, i, move[2], 0, 0, 0, 1);
    }
    for (const group of [modelGroup, pickGroup]) {
        group.matrix.copy(placement);
        group.matrixWorldNeedsUpdate = true;
    }
    if (bed) {
        scene.remove(bed);
        bed.geometry.dispose();
        bed = null;
    }
    if (support && model.mesh) {
        // a grid around the laid model's footprint, at the lowest point (the contact plane, z = 0)
        const box = model.mesh.geometry.boundingBox.clone().applyMatrix4(placement);
        const size = 1.6 * Math.max(box.max.x - box.min.x, box.max.y - box.min.y, 1e-30);
        bed = new THREE.GridHelper(size, 20, new THREE.Color(0.35, 0.45, 0.65), new THREE.Color(0.62, 0.7, 0.82));
        bed.rotation.x = Math.PI / 2; // the helper lies in xz; the bed is xy
        bed.position.set((box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, box.min.z);
        scene.add(bed);
    }
    const section = model.section;
    for (const button of section.querySelectorAll('.supports button[data-support]'))
        button.setAttribute('aria-pressed', String(support !== null && Number(button.dataset.support) === model.data.supports.indexOf(support)));
    const status = section.querySelector('.supports .support-status');
    if (status)
        status.textContent = support
            ? `Standing on face ${support.plane}: contact area ${number(support.contactArea)}, ${support.stable ? 'stable' : 'not stable'} (margin ${number(support.margin)}).`
            : 'As in the file.';
    clearInspection();
    resetView();
}

function buildSupports(model) {
    const box = model.section.querySelector('.supports');
    box.replaceChildren();
    const supports = model.data.supports;
    if (!Array.isArray(supports) || model.data.mesh === 'none') return;
    box.append(element('h3', '', 'Lay flat: the faces it can stand on'));
    if (supports.length === 0) {
        box.append(element('p', 'legend-note', 'no plane the model can stand on'));
        return;
    }
    const list = element('div', 'support-rows');
    list.setAttribute('role', 'group');
    list.setAttribute('aria-label', 'Planes to lay the model on');
    supports.forEach((support, k) => {
        const button = element('button', 'support-row',
            `face ${support.plane}${support.group > 0 && support.group <= model.data.planes.length ? `, in plane ${support.group}` : ''}: contact ${number(support.contactArea)}, ${support.stable ? 'stable' : 'not stable'}`);
        button.type = 'button';
        button.dataset.support = String(k);
        button.setAttribute('aria-pressed', 'false');
        button.title = `area ${number(support.area)}, margin ${number(support.margin)}`;
        button.addEventListener('click', () => placeOn(model, placedOn === support ? null : support));
        list.append(button);
    });
    const asRead = element('button', 'support-row', 'as in the file');
    asRead.type = 'button';
    asRead.addEventListener('click', () => placeOn(model, null));
    list.append(asRead);
    box.append(list, element('p', 'support-status', 'As in the file.'));
}

function edgeLines(positions, color) {
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute('position', new THREE.BufferAttribute(positions, 3));
    // a file's coordinates may be infinite or NaN: no bounds to compute, always drawn
    geometry.boundingSphere = new THREE.Sphere(new THREE.Vector3(), Infinity);
    const lines = new THREE.LineSegments(geometry, new THREE.LineBasicMaterial({ color: new THREE.Color(color[0] / 255, color[1] / 255, color[2] / 255) }));
    lines.frustumCulled = false;
    return lines;
}

function buildChecks(model) {
    const box = model.section.querySelector('.checks');
    box.replaceChildren();
    const checks = model.data.checks;
    model.edgeLines = [];
    if (checks === null || typeof checks !== 'object') return;
    box.append(element('h3', '', 'Checks'));
    const list = element('div', 'legend-rows');
    for (const kind of ['boundary', 'nonManifold']) {
        const count = checks[kind] || 0;
        const label = `${grouped(count)} ${kind === 'boundary' ? 'boundary' : 'non-manifold'} ${count === 1 ? 'edge' : 'edges'}`;
        const encoded = (checks.edges && checks.edges[kind]) || '';
        const bytes = decodeBase64(encoded);
        const positions = new Float32Array(bytes.buffer, bytes.byteOffset, Math.floor(bytes.byteLength / 4));
        const drawn = positions.length / 6;
        const button = element('button', 'legend-row');
        button.type = 'button';
        button.dataset.edges = kind;
        const swatch = element('span', 'swatch');
        swatch.style.backgroundColor = rgb(edgeColors[kind]);
        button.append(swatch, element('span', 'legend-label', drawn < count ? `${label} (${grouped(drawn)} drawn)` : label),
            element('span', 'legend-share', ''));
        if (positions.length > 0) {
            const lines = edgeLines(positions, edgeColors[kind]);
            model.edgeLines.push(lines);
            button.setAttribute('aria-pressed', 'true');
            button.addEventListener('click', () => {
                lines.visible = !lines.visible;
                button.setAttribute('aria-pressed', String(lines.visible));
                render();
            });
        } else button.disabled = true;
        list.append(button);
    }
    box.append(list);
    const shells = Array.isArray(checks.shells) ? checks.shells : [];
    const shellCount = checks.shellCount ?? shells.length;
    box.append(element('p', 'legend-note',
        `${checks.watertight ? 'closed (watertight)' : 'not closed'}, ${checks.oriented ? 'consistently oriented' : 'not consistently oriented'}; ${grouped(shellCount)} ${shellCount === 1 ? 'shell' : 'shells'}`));
    const table = element('ol', 'shells');
    for (const shell of shells.slice(0, 100))
        table.append(element('li', '', `${grouped(shell.facets)} facets, area ${number(shell.area)}, ${shell.closed ? 'closed' : 'open'}`));
    box.append(table);
    if (shellCount > 100) box.append(element('p', 'legend-note', `and ${grouped(shellCount - 100)} more`));
}

// ---- switching between the page's models

function noteFor(model, text) {
    model.section.querySelector('.mesh-note').textContent = text;
}

function show(model) {
    current = model;
    for (const m of models) m.section.hidden = m !== model;
    for (const button of document.querySelectorAll('#file-list button'))
        button.setAttribute('aria-current', String(Number(button.dataset.model) === model.number));
    modelGroup.clear();
    pickGroup.clear();
    modelGroup.add(marker);
    for (const lines of model.edgeLines) modelGroup.add(lines);
    viewMessage.hidden = true;
    if (model.data.mesh === 'none') {
        viewMessage.textContent = model.data.status === 'loaded' || model.data.status === 'loaded_partly' ? 'nothing to draw: the model has no triangles' : 'nothing to draw: the file gave no model';
        viewMessage.hidden = false;
    } else if (renderer !== null) {
        try {
            if (model.mesh === null) model.mesh = buildMesh(model);
            modelGroup.add(new THREE.Mesh(model.mesh.geometry, surfaceMaterial));
            pickGroup.add(new THREE.Mesh(model.mesh.geometry, pickMaterial));
            if (model.mesh.drawable === 0) {
                viewMessage.textContent = 'nothing to draw: no triangle has both an area and finite corners';
                viewMessage.hidden = false;
            }
        } catch (error) {
            model.mesh = null;
            viewMessage.textContent = `cannot draw the model: ${error.message}`;
            viewMessage.hidden = false;
        }
    }
    placeOn(model, null);
    if (resize()) frameWanted = false; // the frame placeOn asked for is drawn
}

function buildFileList() {
    if (models.length < 2) return;
    const nav = document.getElementById('file-list');
    nav.append(element('h2', '', `${models.length} files`));
    const list = element('ul');
    for (const model of models) {
        const button = element('button', `file status-${model.data.status}`, model.name);
        button.type = 'button';
        button.dataset.model = String(model.number);
        button.addEventListener('click', () => show(model));
        const item = element('li');
        item.append(button);
        list.append(item);
    }
    nav.append(list);
    nav.hidden = false;
}

for (const model of models) {
    buildLegend(model);
    buildSupports(model);
    buildChecks(model);
    const { data, section } = model;
    const notes = [];
    if (data.mesh === 'sidecar')
        notes.push(`The triangles are in the side-car file ${section.querySelector('script.model-sidecar').dataset.file}, beside this page: the model is too large to embed.`);
    if (data.stride > 1)
        notes.push(`This model has ${grouped(data.triangles)} triangles, more than a page can carry: it shows every ${data.stride}th facet (${grouped(data.shown)} of them); facet numbers and the legend are the whole model's.`);
    if (data.shown > kHoverLimit)
        notes.push(`With ${grouped(data.shown)} triangles, click a facet to inspect it: hovering would redraw the model at every move.`);
    noteFor(model, notes.join(' '));
}
buildFileList();
new ResizeObserver(() => resize()).observe(canvas);
if (models.length > 0) show(models[0]);

// For tests and scripts: what the page shows, and where a facet is drawn.
window.meshinfoPage = {
    ready: true,
    webgl: renderer !== null,
    modelCount: models.length,
    current: () => (current ? current.number : 0),
    show: (n) => show(models[n - 1]),
    // the laid model's matrix (column-major, as three.js keeps it) and the bed's height, or null
    placement: () => (placedOn ? { matrix: placement.toArray(), bed: bed ? bed.position.z : null } : null),
    timings, // milliseconds: decoding the triangles, building the arrays, the first frame
};
