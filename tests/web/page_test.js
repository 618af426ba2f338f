/*
 * The web page in a real browser (Debian's Chromium, driven by
 * playwright-core, which downloads none), opened from its folder as
 * file://.../index.html and served over http, and used through its inputs:
 *  - for the end-to-end tables' radii (with a row's own file name where it
 *    gives one) and random radii, the text shown in #declaration, the exit
 *    status shown are the native tool's (the text shown is the file it
 *    wrote, where it wrote one); #download is there only where the tool
 *    wrote a file, under its name; and for each file name the cases give,
 *    a real download, from a page of its own, saves the tool's file under
 *    that name;
 *  - the picture follows the radii, and not the file name;
 *  - nothing is fetched once the page has loaded, and no cookie or other
 *    storage is set;
 *  - the page's POV-Ray 3.7 note gives the steps of the folder's
 *    README.txt, and lines of its ring.pov, which it links to;
 *  - no script error.
 * Usage: node page_test.js --folder build-web/qdl-1.2-web --tool build/qdl
 *   --rows build/tests/end_to_end_args --chromium /usr/bin/chromium
 *   [--served http://127.0.0.1:8000/]
 * The folder is served here, unless --served gives where another server
 * serves it.  QDL_WEB_SEED chooses the random radii.
 */
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');
const url = require('url');
const reference = require('./reference.js');

let chromium;
try {
	chromium = require('playwright-core').chromium;
} catch (error) {
	console.log('FAIL playwright-core is not installed here: npm ci --prefix ' + path.relative(process.cwd(), __dirname));
	process.exit(1);
}

const RANDOM_PAIRS = 300;

const given = reference.options(process.argv.slice(2), ['folder', 'tool', 'rows', 'chromium'], ['served']);
const folder = path.resolve(given.folder);
given.tool = path.resolve(given.tool);
const checks = reference.checks();

/* The folder over http, as any static server gives it; served lists every path asked for. */
function serve(served)
{
	const types = { '.html': 'text/html; charset=utf-8', '.txt': 'text/plain; charset=utf-8' };
	const server = http.createServer((request, response) => {
		served.push(request.url);
		const file = path.join(folder, decodeURIComponent(new URL(request.url, 'http://host').pathname));
		const wanted = file.endsWith('/') ? path.join(file, 'index.html') : file;
		if (!wanted.startsWith(folder + path.sep) || !fs.existsSync(wanted) || !fs.statSync(wanted).isFile()) {
			response.writeHead(404);
			response.end();
			return;
		}
		response.writeHead(200, { 'Content-Type': types[path.extname(wanted)] || 'application/octet-stream' });
		response.end(fs.readFileSync(wanted));
	});
	return new Promise(resolve => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function shown(page)
{
	return page.evaluate(() => {
		const link = document.getElementById('download');
		return {
			text: document.getElementById('declaration').textContent,
			status: document.getElementById('status').textContent,
			link: { visible: !link.hidden && link.offsetParent !== null, href: link.getAttribute('href'),
				name: link.getAttribute('download') },
		};
	});
}

/* What the page must show for a native run: the file it wrote, or else what it printed. */
function expected_text(native)
{
	if (native.files.length === 1)
		return native.files[0].bytes.toString();
	return Buffer.concat([native.stdout, native.stderr]).toString();
}

/*
 * The name a browser saves a download under: Chromium puts "_" for each
 * character that some system refuses in a file name (Windows refuses
 * these), whatever the system it runs on.
 */
function saved_name(name)
{
	return name.replace(/[\\/:*?"<>|\x00-\x1f]/g, '_');
}

/* One case through the inputs: what differs from the native tool's run, in words. */
async function try_case(page, args)
{
	const native = reference.native_run(given.tool, args);
	const found = [];

	await reference.enter(page, args);
	const seen = await shown(page);
	if (seen.text !== expected_text(native))
		found.push('shows ' + JSON.stringify(seen.text.slice(0, 160)) + ', not ' +
			JSON.stringify(expected_text(native).slice(0, 160)));
	if (!seen.status.endsWith(': exit status ' + native.status))
		found.push('says ' + JSON.stringify(seen.status.slice(-60)) + ', not exit status ' + native.status);
	if (native.files.length !== 1) {
		if (seen.link.visible || seen.link.href !== null)
			found.push('offers a download, where the tool wrote no file');
		return found;
	}
	const name = path.basename(native.files[0].path);
	if (!seen.link.visible || seen.link.name !== name) {
		found.push('offers ' + (seen.link.visible ? 'the download ' + JSON.stringify(seen.link.name) : 'no download') +
			', not ' + JSON.stringify(name));
		return found;
	}
	return found;
}

/*
 * A real download of a case's file, from a page of its own: Chromium lets
 * a tab's first download through at once, where it may hold back one that
 * follows another closely.
 */
async function try_download(context, address, args)
{
	const native = reference.native_run(given.tool, args);
	const name = path.basename(native.files[0].path);
	const page = await context.newPage();
	const found = [];

	await page.goto(address);
	await reference.enter(page, args);
	const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
	const saved = fs.readFileSync(await download.path());
	if (download.suggestedFilename() !== saved_name(name))
		found.push('saves the download as ' + JSON.stringify(download.suggestedFilename()) + ', not ' +
			JSON.stringify(saved_name(name)));
	if (!saved.equals(native.files[0].bytes))
		found.push('saves ' + JSON.stringify(saved.toString().slice(0, 160)) + ', not the tool\'s file');
	await download.delete();
	await page.close();
	return found;
}

/* The picture, and how many of its pixels are the ring's (saturated colour; the rest is grey). */
function picture(page)
{
	return page.evaluate(() => {
		const canvas = document.getElementById('preview');
		const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
		let ring = 0;
		for (let i = 0; i < pixels.length; i += 4) {
			const rgb = [pixels[i], pixels[i + 1], pixels[i + 2]];
			if (Math.max(...rgb) - Math.min(...rgb) > 60)
				ring++;
		}
		return { image: canvas.toDataURL(), ring };
	});
}

async function picture_checks(page, where)
{
	const pictures = {};

	for (const args of [['1', '3', 'ring.inc'], ['2', '6', 'ring.inc'], ['1', '4', 'ring.inc'], ['2.9', '3.1', 'ring.inc'],
		['2', '1', 'ring.inc'], ['1', '3', 'missing/ring.inc'], ['1', '3', 'ring.inc']]) {
		await reference.enter(page, args);
		pictures[args.join(' ')] = await picture(page);
	}
	const p = pictures;
	const tori = ['1 3 ring.inc', '2 6 ring.inc', '1 4 ring.inc', '2.9 3.1 ring.inc'];
	checks.check(new Set(tori.map(key => p[key].image)).size === tori.length && tori.every(key => p[key].ring > 0),
		where + ': each torus has a picture of its own');
	checks.check(p['1 3 ring.inc'].ring > 3 * p['2.9 3.1 ring.inc'].ring,
		where + ': a thin torus covers less of the picture than a fat one',
		p['1 3 ring.inc'].ring + ' and ' + p['2.9 3.1 ring.inc'].ring + ' pixels');
	checks.check(p['2 1 ring.inc'].ring === 0, where + ': radii in the wrong order draw no torus',
		p['2 1 ring.inc'].ring + ' pixels of it');
	checks.check(p['1 3 missing/ring.inc'].image === p['1 3 ring.inc'].image,
		where + ': a file name the tool cannot use leaves the picture of the radii');
}

/*
 * The note's command is one of the folder's README.txt, which has the
 * heading the note names, and the note's scene lines are lines of the
 * ring.pov it links to.
 */
async function note_checks(page, where)
{
	const note = await page.evaluate(() => ({
		rename: document.getElementById('pov-ray-rename').textContent,
		scene: document.getElementById('pov-ray-scene').textContent,
		readme: document.getElementById('readme').getAttribute('href'),
		pov: document.getElementById('scene').getAttribute('href'),
		text: document.getElementById('readme').parentElement.textContent,
	}));
	const lines = file => fs.readFileSync(path.join(folder, file), 'utf8').split('\n');
	const readme = lines(note.readme).map(line => line.trim()), pov = lines(note.pov);
	const heading = note.text.match(/“([^”]+)”/);
	const missing = note.scene.split('\n').filter(line => !pov.includes(line));
	checks.check(readme.includes(note.rename), where + ': the note\'s command is one of ' + note.readme, note.rename);
	checks.check(missing.length === 0, where + ': the note\'s scene lines are ' + note.pov + '\'s', missing.join(' | '));
	checks.check(heading !== null && readme.includes(heading[1]) && readme[readme.indexOf(heading[1]) + 1].match(/^-+$/),
		where + ': the note names a heading of ' + note.readme, heading ? heading[1] : 'no heading named');
	return heading && heading[1];
}

async function storage(page, context)
{
	const kept = await page.evaluate(async () => ({
		cookie: document.cookie,
		local: localStorage.length,
		session: sessionStorage.length,
		databases: (await indexedDB.databases()).length,
	}));
	return { ...kept, cookies: (await context.cookies()).length };
}

async function test_page(browser, address, where, cases, served)
{
	const context = await browser.newContext({ acceptDownloads: true });
	const page = await context.newPage();
	const errors = [], fetched = [];
	page.on('pageerror', error => errors.push(String(error)));
	page.on('console', message => message.type() === 'error' && errors.push(message.text()));

	await page.goto(address);
	await page.waitForFunction(() => document.getElementById('declaration').dataset.args !== undefined);
	const first = await page.evaluate(() => performance.getEntriesByName('qdl-first-run')[0].startTime);
	console.log(where + ': the first run was shown ' + Math.round(first) + ' ms after the page began to load');
	const served_at_load = served.length;
	page.on('request', request => request.url().startsWith('blob:') || fetched.push(request.url()));

	const differing = [];
	for (const { name, args } of cases) {
		const found = await try_case(page, args);
		if (found.length)
			differing.push(name + ' ' + reference.shown_args(args) + ': ' + found.join('; '));
	}
	checks.check(differing.length === 0,
		where + ': ' + cases.length + ' runs through the inputs show the native tool\'s bytes, and offer its file',
		differing.length + ' differ:\n    ' + differing.slice(0, 20).join('\n    '));
	await picture_checks(page, where);
	const heading = await note_checks(page, where);

	const kept = await storage(page, context);
	checks.check(Object.values(kept).every(value => value === 0 || value === ''),
		where + ': no cookie, nothing stored', JSON.stringify(kept));
	checks.check(fetched.length === 0 && served.length === served_at_load,
		where + ': nothing fetched after the page loaded', [...fetched, ...served.slice(served_at_load)].join(', '));
	checks.check(errors.length === 0, where + ': no script error', errors.join('; '));

	await page.click('#readme');
	await page.waitForURL(/README\.txt$/);
	const opened = await page.evaluate(() => document.body.innerText);
	checks.check(opened.split('\n').includes(heading), where + ': the note\'s link opens the README',
		JSON.stringify(opened.slice(0, 80)));
	/* every file name the cases give, and the first random torus, saved as a user saves them */
	const names = new Set(), saving = [];
	for (const c of cases) {
		const native = reference.native_run(given.tool, c.args);
		const name = native.files.length === 1 ? path.basename(native.files[0].path) : null;
		if (name !== null && !names.has(name)) {
			names.add(name);
			saving.push(c);
		}
	}
	saving.push(cases.find(c => c.name.startsWith('random') && reference.native_run(given.tool, c.args).files.length));
	const unsaved = [];
	for (const { name, args } of saving) {
		const found = await try_download(context, address, args);
		if (found.length)
			unsaved.push(name + ' ' + reference.shown_args(args) + ': ' + found.join('; '));
	}
	checks.check(unsaved.length === 0,
		where + ': ' + saving.length + ' real downloads save the native tool\'s file under its name',
		unsaved.length + ' differ:\n    ' + unsaved.slice(0, 20).join('\n    '));
	await context.close();
}

async function main()
{
	const seed = reference.seed_of_the_run();
	const random = reference.random_pairs(RANDOM_PAIRS, seed).map((pair, i) =>
		({ name: 'random ' + i, args: [...pair, 'ring.inc'] }));
	const cases = reference.runnable_here([...reference.table_page_cases(reference.table_rows(given.rows)), ...random],
		'page runs');
	console.log('random radii from QDL_WEB_SEED=' + seed);

	const served = [];
	const server = given.served ? null : await serve(served);
	const address = given.served || 'http://127.0.0.1:' + server.address().port + '/';
	const browser = await chromium.launch({ executablePath: given.chromium, args: reference.CHROMIUM_FLAGS });
	try {
		await test_page(browser, url.pathToFileURL(path.join(folder, 'index.html')).href, 'file://', cases, []);
		await test_page(browser, address, address, cases, served);
	} finally {
		await browser.close();
		if (server)
			server.close();
	}
}

main().then(() => {
	console.log(checks.failures() ? checks.failures() + ' checks failed' : 'the page gives the native tool\'s bytes');
	process.exitCode = checks.failures() ? 1 : 0;
}, error => {
	console.log('FAIL ' + (error.stack || error));
	process.exitCode = 1;
});
