// The page of meshinfo --html on a large model: its size, the time meshinfo takes to write it (the
// whole process with --html against the same run without, alternated), and the time Chromium takes
// to open it and draw the first frame (headless, software WebGL, a fresh tab each time).
// usage: node bench_page.mjs MESHINFO MODEL [RUNS]
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const [meshinfoArg, modelArg, runsArg] = process.argv.slice(2);
if (!meshinfoArg || !modelArg) {
    console.error('usage: node bench_page.mjs MESHINFO MODEL [RUNS]');
    process.exit(2);
}
const meshinfo = resolve(meshinfoArg);
const model = resolve(modelArg);
const runs = Number(runsArg || 5);
const work = mkdtempSync(join(tmpdir(), 'meshinfo-page-bench-'));

function seconds(args) {
    const start = process.hrtime.bigint();
    execFileSync(meshinfo, args, { cwd: work, stdio: ['ignore', 'ignore', 'inherit'] });
    return Number(process.hrtime.bigint() - start) / 1e9;
}

function summary(values) {
    const sorted = [...values].sort((a, b) => a - b);
    return { min: sorted[0], median: sorted[Math.floor(sorted.length / 2)] };
}

const show = (s) => `min ${s.min.toFixed(3)} s, median ${s.median.toFixed(3)} s`;

console.log(`model ${model}, ${runs} runs of each, ${cpus().length} cores, load average ${loadavg()[0].toFixed(1)} at start`);
const plain = [];
const withPage = [];
for (let i = 0; i < runs; ++i) {
    plain.push(seconds([model]));
    withPage.push(seconds(['--html', 'page.html', model]));
}
const pageFiles = readdirSync(work).filter((f) => f.startsWith('page'));
let bytes = 0;
for (const f of pageFiles) bytes += statSync(join(work, f)).size;
const extra = withPage.map((t, i) => t - plain[i]);
console.log(`meshinfo MODEL:                 ${show(summary(plain))}`);
console.log(`meshinfo --html page.html MODEL: ${show(summary(withPage))}`);
console.log(`the page's share (run by run):   ${show(summary(extra))}`);
console.log(`page files: ${pageFiles.join(', ')}: ${(bytes / 1e6).toFixed(1)} MB in all`);

const chromiumPath = ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((p) => existsSync(p));
if (chromiumPath) {
    const context = await chromium.launchPersistentContext(join(work, 'profile'), {
        executablePath: chromiumPath,
        headless: true,
        chromiumSandbox: process.geteuid() !== 0,
        viewport: { width: 1280, height: 720 },
        args: ['--disable-gpu', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--no-first-run',
            '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
    const open = [];
    for (let i = 0; i < runs; ++i) {
        const page = await context.newPage();
        const start = process.hrtime.bigint();
        await page.goto(pathToFileURL(join(work, 'page.html')).href, { timeout: 120000 });
        await page.waitForFunction(() => window.meshinfoPage && window.meshinfoPage.ready, null, { timeout: 120000 });
        // the first frame drawn: two animation frames after the page is ready
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        open.push(Number(process.hrtime.bigint() - start) / 1e9);
        await page.close();
    }
    await context.close();
    console.log(`Chromium, file:// to the first frame drawn: ${show(summary(open))}`);
} else console.log('no Chromium: the opening time is not measured');
rmSync(work, { recursive: true, force: true });
