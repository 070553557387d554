// meshinfo --html in a real browser: Debian's Chromium, headless, driven by playwright-core, every
// page opened from disk with every network request refused. Checks that the model is drawn in the
// legend's colours, that a click shows the plane under the pointer, that the legend hides a plane,
// that the keyboard turns the view, that hostile names stay text, that a phone-sized screen shows
// everything, and that every model of the shared collection opens without an error.
// usage: node page_browser_test.mjs MESHINFO [MODELS_DIR]; exit status 77 (skipped) with the reason
// when Chromium, playwright-core or the page's viewer is missing.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const [meshinfoArg, modelsDir] = process.argv.slice(2);
const meshinfo = resolve(meshinfoArg || 'meshinfo');

function skip(reason) {
    // the layout of a skipped GoogleTest, which scripts/skip-reasons.sh reads
    console.log(`page_browser_test.mjs: Skipped\n${reason}\n[  SKIPPED ] PageBrowser`);
    process.exit(77);
}

const chromiumPath = [process.env.CHROMIUM, '/usr/bin/chromium', '/usr/bin/chromium-browser'].find(
    (p) => p && existsSync(p),
);
if (!chromiumPath) skip("no Chromium (Debian's chromium package; scripts/install-deps.sh --browser installs it)");
let chromium;
try {
    ({ chromium } = await import('playwright-core'));
} catch {
    skip('no node_modules/playwright-core (scripts/install-deps.sh installs it with npm ci)');
}

const work = mkdtempSync(join(tmpdir(), 'meshinfo-page-'));
const failures = [];
function check(condition, what) {
    if (!condition) failures.push(what);
    console.log(`${condition ? 'ok  ' : 'FAIL'} ${what}`);
    return condition;
}

function run(args) {
    try {
        return { status: 0, out: execFileSync(meshinfo, args, { cwd: work, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }) };
    } catch (error) {
        return { status: error.status, out: String(error.stdout), err: String(error.stderr) };
    }
}

// A binary STL of the given triangles (each nine numbers), normals left zero.
function binaryStl(triangles) {
    const bytes = Buffer.alloc(84 + 50 * triangles.length);
    bytes.writeUInt32LE(triangles.length, 80);
    triangles.forEach((t, i) => t.forEach((v, k) => bytes.writeFloatLE(v, 84 + 50 * i + 12 + 4 * k)));
    return bytes;
}
const tetrahedron = binaryStl([
    [0, 0, 0, 0, 1, 0, 1, 0, 0],
    [0, 0, 0, 1, 0, 0, 0, 0, 1],
    [0, 0, 0, 0, 0, 1, 0, 1, 0],
    [1, 0, 0, 0, 1, 0, 0, 0, 1],
]);

{
    const probe = run(['--html', 'probe.html']);
    if (probe.status !== 0 && /without the page's viewer/.test(probe.err || '')) skip(probe.err.trim());
}

const userDataDir = join(work, 'profile'); // a fresh profile for every run
const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: chromiumPath,
    headless: true,
    chromiumSandbox: process.geteuid() !== 0, // Chromium's sandbox cannot run as root
    viewport: { width: 1280, height: 720 },
    timeout: 60000,
    args: [
        '--disable-gpu',
        '--use-angle=swiftshader', // WebGL on the CPU, the same on every machine
        '--enable-unsafe-swiftshader',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
        '--host-resolver-rules=MAP * ~NOTFOUND',
    ],
});

const offPage = []; // every request that is not for the page's own files
await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith('file:') || url.startsWith('data:') || url.startsWith('blob:')) return route.continue();
    offPage.push(url);
    return route.abort();
});

async function open(file, viewport = { width: 1280, height: 720 }) {
    const page = await context.newPage();
    page.errors = [];
    page.dialogs = [];
    page.on('console', (m) => m.type() === 'error' && page.errors.push(m.text()));
    page.on('pageerror', (e) => page.errors.push(String(e)));
    page.on('request', (r) => /^(file|data|blob):/.test(r.url()) || offPage.push(r.url()));
    page.on('dialog', (d) => {
        page.dialogs.push(d.message());
        d.dismiss();
    });
    await page.setViewportSize(viewport);
    await page.goto(pathToFileURL(join(work, file)).href);
    await page.waitForFunction(() => window.meshinfoPage && window.meshinfoPage.ready, null, { timeout: 30000 });
    await settle(page);
    return page;
}

// Two animation frames: whatever the last action asked to draw is drawn.
async function settle(page) {
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

// The canvas's pixels as RGBA bytes, with its size and its place on the page.
async function pixels(page) {
    const shot = await page.evaluate(() => {
        const view = document.getElementById('view');
        const copy = document.createElement('canvas');
        copy.width = view.width;
        copy.height = view.height;
        const g = copy.getContext('2d');
        g.drawImage(view, 0, 0);
        const data = g.getImageData(0, 0, copy.width, copy.height).data;
        let text = '';
        for (let i = 0; i < data.length; i += 8192) text += String.fromCharCode(...data.subarray(i, i + 8192));
        const r = view.getBoundingClientRect();
        return { width: copy.width, height: copy.height, base64: btoa(text), rect: [r.left, r.top, r.width, r.height] };
    });
    return { ...shot, data: Buffer.from(shot.base64, 'base64') };
}

// Whether pixel p is the colour c shaded as the PNG shades it: c scaled by 0.78 to 1 (planes).
function inFamily(d, o, c) {
    const dot = d[o] * c[0] + d[o + 1] * c[1] + d[o + 2] * c[2];
    const k = dot / (c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    if (k < 0.75 || k > 1.01) return false;
    return Math.abs(d[o] - k * c[0]) <= 4 && Math.abs(d[o + 1] - k * c[1]) <= 4 && Math.abs(d[o + 2] - k * c[2]) <= 4;
}

// For each plane of the legend, the pixels of its colour and one deep inside them (9 x 9 alike).
function planePixels(shot, planes) {
    const { data, width, height } = shot;
    return planes.map((row) => {
        let count = 0;
        let inner = null;
        for (let y = 0; y < height; ++y)
            for (let x = 0; x < width; ++x) {
                if (!inFamily(data, (y * width + x) * 4, row.color)) continue;
                ++count;
                if (inner !== null || x < 4 || y < 4 || x >= width - 4 || y >= height - 4 || count % 7) continue;
                let all = true;
                for (let dy = -4; dy <= 4 && all; ++dy)
                    for (let dx = -4; dx <= 4 && all; ++dx) all = inFamily(data, ((y + dy) * width + x + dx) * 4, row.color);
                if (all) inner = [x, y];
            }
        return { plane: row.plane, count, inner };
    });
}

function nonBackground(shot) {
    let n = 0;
    for (let o = 0; o < shot.data.length; o += 4)
        if (shot.data[o] !== 250 || shot.data[o + 1] !== 250 || shot.data[o + 2] !== 250) ++n;
    return n / (shot.width * shot.height);
}

async function legendOf(page) {
    return page.evaluate(() => JSON.parse(document.querySelector('section.model:not([hidden]) script.model-data').textContent).planes);
}

try {
    // ---- the built-in sample at 1280 x 720
    check(run(['--html', 'sample.html']).status === 0, 'meshinfo --html sample.html writes the page');
    let page = await open('sample.html');
    check(await page.evaluate(() => window.meshinfoPage.webgl), 'the browser gives the page WebGL');
    let shot = await pixels(page);
    const covered = nonBackground(shot);
    check(covered > 0.05, `the model covers part of the view (${(100 * covered).toFixed(1)} % of the pixels)`);
    const planes = await legendOf(page);
    let found = planePixels(shot, planes);
    const seen = found.filter((f) => f.count > 20);
    check(seen.length >= 5, `legend colours are in the canvas (planes ${seen.map((f) => f.plane).join(', ')})`);
    const target = found.filter((f) => f.inner !== null).sort((a, b) => b.count - a.count)[0];
    if (check(target !== undefined, 'some plane shows a patch of its own colour')) {
        const [x, y] = target.inner;
        const [left, top] = shot.rect;
        await page.mouse.click(left + x + 0.5, top + y + 0.5);
        await settle(page);
        const plane = await page.locator('#inspect').getAttribute('data-plane');
        const text = await page.locator('#inspect').textContent();
        check(plane === String(target.plane) && text.includes(`plane ${target.plane}`),
            `a click on plane ${target.plane}'s colour shows plane ${target.plane} (shown: "${text}")`);
        check(/group area .*%/.test(text) && /normal /.test(text) && /facet \d+/.test(text),
            'the facet shows its group area, share, normal and number');

        // the legend hides and shows the plane
        const button = page.locator(`section.model:not([hidden]) button.legend-row[data-rank="${target.plane - 1}"]`);
        await button.click();
        await settle(page);
        let after = planePixels(await pixels(page), planes).find((f) => f.plane === target.plane);
        check(after.count === 0 && (await button.getAttribute('aria-pressed')) === 'false',
            `its legend entry hides plane ${target.plane} (${after.count} pixels of its colour left)`);
        await button.focus();
        await page.keyboard.press('Space');
        await settle(page);
        after = planePixels(await pixels(page), planes).find((f) => f.plane === target.plane);
        check(after.count === target.count && (await button.getAttribute('aria-pressed')) === 'true',
            'the entry, pressed from the keyboard, shows the plane again as it was');
    }

    // keyboard: the view turns, Enter inspects the facet under the cross
    await page.locator('#view').focus();
    const before = (await pixels(page)).base64;
    await page.keyboard.press('ArrowLeft');
    await settle(page);
    check((await pixels(page)).base64 !== before, 'the arrow keys turn the view');
    await page.keyboard.press('r');
    await settle(page);
    check((await pixels(page)).base64 === before, 'R brings the first view back');
    await page.keyboard.press('Enter');
    await settle(page);
    check(/facet \d+/.test(await page.locator('#inspect').textContent()), 'Enter inspects the facet under the cross');
    await page.screenshot({ path: join(work, 'sample-1280x720.png') });
    check(page.errors.length === 0 && page.dialogs.length === 0, `no console error (${page.errors.join(' | ')})`);
    await page.close();

    // ---- a phone-sized screen: nothing runs off the side, the legend is there below the view
    page = await open('sample.html', { width: 390, height: 844 });
    const layout = await page.evaluate(() => ({
        scrollWidth: document.documentElement.scrollWidth,
        width: innerWidth,
        view: document.getElementById('view').getBoundingClientRect().height,
        legendRows: [...document.querySelectorAll('section.model:not([hidden]) .legend-row')].filter((b) => b.getBoundingClientRect().width > 200).length,
    }));
    check(layout.scrollWidth <= layout.width && layout.view >= 300 && layout.legendRows === 11,
        `a 390 x 844 screen shows the view (${layout.view} px high) and the whole legend, no sideways scrolling`);
    check(nonBackground(await pixels(page)) > 0.05, 'the model is drawn on the small screen');
    check(page.errors.length === 0, 'no console error on the small screen');
    await page.close();

    // ---- a hostile file name stays text
    const hostile = '<img src=x onerror=alert(1)>.stl';
    writeFileSync(join(work, hostile), tetrahedron);
    check(run(['--html', 'hostile.html', hostile]).status === 0, 'a page for a file named like markup is written');
    page = await open('hostile.html');
    const shown = await page.evaluate(() => ({
        name: document.querySelector('.file-name').textContent,
        images: document.images.length,
        title: document.title,
    }));
    check(shown.name === hostile && shown.images === 0 && shown.title.startsWith(hostile) && page.dialogs.length === 0,
        `the name shows as written and runs nothing (${JSON.stringify(shown)})`);
    check(page.errors.length === 0, 'no console error for the hostile name');
    await page.close();

    // ---- several files in one page, their triangles in side-car files
    writeFileSync(join(work, 'tetra.stl'), tetrahedron);
    const multi = run(['--html-inline', '0', '--html', 'multi.html', 'tetra.stl', 'missing.stl']);
    check(multi.status === 1 && existsSync(join(work, 'multi.mesh-1.js')) && !existsSync(join(work, 'multi.mesh-2.js')),
        'two files, one missing: one page, a side-car for the model that loaded, status 1');
    page = await open('multi.html');
    const files = await page.locator('#file-list button').count();
    check(files === 2, `the page lists both files (${files})`);
    check(nonBackground(await pixels(page)) > 0.01, 'the side-car model is drawn');
    await page.locator('#file-list button').nth(1).click();
    await settle(page);
    const second = await page.evaluate(() => ({
        current: window.meshinfoPage.current(),
        message: document.getElementById('view-message').textContent,
        visible: [...document.querySelectorAll('section.model')].map((s) => !s.hidden),
    }));
    check(second.current === 2 && /gave no model/.test(second.message) && second.visible.join() === 'false,true',
        'choosing the missing file shows its report and says why nothing is drawn');
    check(page.errors.length === 0, `no console error with side-cars (${page.errors.join(' | ')})`);
    await page.close();

    // ---- the checks (--check): an open box, the tetrahedron without its slanted face, shows its
    // three boundary edges in their colour
    writeFileSync(join(work, 'open.stl'), binaryStl([[0, 0, 0, 0, 1, 0, 1, 0, 0], [0, 0, 0, 1, 0, 0, 0, 0, 1], [0, 0, 0, 0, 0, 1, 0, 1, 0]]));
    check(run(['--check', '--html', 'open.html', 'open.stl']).status === 0, 'meshinfo --check --html writes the page');
    page = await open('open.html');
    const magenta = (shot) => {
        let n = 0;
        for (let o = 0; o < shot.data.length; o += 4) if (shot.data[o] > 200 && shot.data[o + 1] < 60 && shot.data[o + 2] > 200) ++n;
        return n;
    };
    const openShot = await pixels(page);
    check(magenta(openShot) > 20, `the boundary edges are drawn in their colour (${magenta(openShot)} pixels)`);
    const checksText = await page.locator('.checks').textContent();
    check(/3 boundary edges/.test(checksText) && /0 non-manifold edges/.test(checksText) && /not closed/.test(checksText) && /1 shell/.test(checksText),
        `the checks list the edges and the shells ("${checksText}")`);
    await page.locator('.checks button[data-edges="boundary"]').click();
    await settle(page);
    check(magenta(await pixels(page)) === 0, 'their legend entry hides them');
    check(page.errors.length === 0, `no console error with the checks (${page.errors.join(' | ')})`);
    await page.close();

    // ---- lay flat: the tetrahedron's faces it can stand on, from the library's supporting planes;
    // choosing one turns the model so that the face lies on the bed grid and the rest stands above
    check(run(['--html', 'tetra.html', 'tetra.stl']).status === 0, 'a page for the tetrahedron is written');
    page = await open('tetra.html');
    const asRead = await pixels(page);
    const supportCount = await page.locator('.supports button[data-support]').count();
    check(supportCount === 4, `the four faces are listed as faces to stand on (${supportCount})`);
    await page.locator('.supports button[data-support="1"]').click();
    await settle(page);
    const placed = await page.evaluate(() => window.meshinfoPage.placement());
    // three.js keeps matrices column by column
    const moved = [[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]].map(([x, y, z]) =>
        [0, 1, 2].map((r) => placed.matrix[r] * x + placed.matrix[4 + r] * y + placed.matrix[8 + r] * z + placed.matrix[12 + r]));
    const onBed = moved.filter((p) => Math.abs(p[2]) < 1e-6).length;
    const above = moved.filter((p) => p[2] > 0.1).length;
    check(placed !== null && onBed === 3 && above === 1 && Math.abs(placed.bed) < 1e-6,
        `choosing a face turns the model onto it: three corners on the bed grid, one above (${JSON.stringify(moved)})`);
    const laid = await pixels(page);
    let gridPixels = 0;
    for (let o = 0; o < laid.data.length; o += 4)
        if (laid.data[o + 2] > laid.data[o] + 25 && laid.data[o + 2] > laid.data[o + 1] + 10 && laid.data[o] > 60) ++gridPixels;
    check(laid.base64 !== asRead.base64 && gridPixels > 200, `the laid model is drawn with the bed (${gridPixels} grid pixels)`);
    check(/Standing on face \d+: contact area 0.5, (stable|not stable)/.test(await page.locator('.support-status').textContent()),
        'the panel says what it stands on, its contact area and that it is stable');
    await page.locator('.supports button', { hasText: 'as in the file' }).click();
    await settle(page);
    check((await pixels(page)).base64 === asRead.base64 && (await page.evaluate(() => window.meshinfoPage.placement())) === null,
        'as in the file brings the first view back');
    check(page.errors.length === 0, `no console error with supports (${page.errors.join(' | ')})`);
    await page.close();

    // ---- every model of the shared collection, in one page
    if (modelsDir && existsSync(modelsDir)) {
        const models = [];
        for (const folder of ['stl-binary', 'stl-ascii', 'obj'])
            if (existsSync(join(modelsDir, folder)))
                for (const name of readdirSync(join(modelsDir, folder)).sort())
                    if (statSync(join(modelsDir, folder, name)).isFile()) models.push(join(modelsDir, folder, name));
        const all = run(['--check', '--html', 'all.html', ...models]);
        check(all.status !== 2 && existsSync(join(work, 'all.html')), `a page for the ${models.length} shared models is written`);
        page = await open('all.html');
        const empty = [];
        for (let n = 1; n <= models.length; ++n) {
            const said = await page.evaluate((k) => {
                window.meshinfoPage.show(k);
                const message = document.getElementById('view-message');
                return message.hidden ? '' : message.textContent;
            }, n);
            await settle(page);
            // a blank view must say why: no model, no triangles, none with an area and finite corners
            if (nonBackground(await pixels(page)) < 0.001 && !/^nothing to draw/.test(said)) empty.push(models[n - 1]);
        }
        check(empty.length === 0, `every shared model is drawn or the view says why not (blank: ${empty.join(', ')})`);
        check(page.errors.length === 0, `no console error over the shared models (${page.errors.slice(0, 3).join(' | ')})`);
        await page.close();
    } else console.log(`the shared models are not at ${modelsDir}: that part is left out`);

    check(offPage.length === 0, `the pages asked for nothing beyond their own files (${offPage.slice(0, 3).join(', ')})`);
} finally {
    await context.close();
    if (failures.length === 0) rmSync(work, { recursive: true, force: true });
    else console.log(`pages and screenshots kept in ${work}`);
}
if (failures.length > 0) {
    console.log(`${failures.length} check(s) failed`);
    process.exit(1);
}
