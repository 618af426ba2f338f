/*
 * The web page in a real browser (Debian's Chromium, driven by
 * playwright-core, which downloads none), opened from its folder as
 * file://.../index.html and served over http, and used through its inputs:
 *  - for the end-to-end tables' radii (with a row's own file name where it
 *    gives one) and random radii, the text shown in #declaration and the
 *    status of the run are the native tool's (the text shown is the file it
 *    wrote, where it wrote one; an empty name runs the tool with the radii
 *    alone); the status line is in words, not a shell's; #download is there
 *    only where the tool wrote a file, under its name, unless the page
 *    refuses the name, saying so at the name's input; for each name offered,
 *    a real download, from a page of its own, saves the tool's file under
 *    exactly that name, and the POV-Ray 3.7 download saves what the page's
 *    sed line makes of it, under the name that line writes; names the
 *    browser would save under another name are refused;
 *  - the POV-Ray 3.7 file of the radii 1 and 3, included by the page's
 *    scene lines, renders the pixels of ring.pov with the README's recipe's
 *    file (where povray is installed);
 *  - the picture follows the radii, and not the file name; its labels,
 *    whole, at 12 px or more, lie inside the canvas, clear of the ring and
 *    of each other, for thin, thick, tiny and huge tori;
 *  - an error is marked on its input (aria-invalid, aria-describedby), in
 *    a box outside the picture, and the picture's name says it shows none;
 *  - radii outside those whose file renders POV-Ray's own torus have a
 *    note beside the download;
 *  - on a phone (390 by 844, two device pixels a CSS pixel), nothing is
 *    wider than the screen, even with a 255-character name; the canvas is
 *    drawn at its size in device pixels; the heading keeps "POV-Ray" whole
 *    and the file's rules of hyphens each on one line; a code box that
 *    does not wrap can be focused and scrolled from the keyboard;
 *  - nothing is fetched once the page has loaded, and no cookie or other
 *    storage is set;
 *  - the page's POV-Ray 3.7 note gives the steps of the folder's
 *    README.txt, and lines of its ring.pov, which it links to, and follows
 *    the name typed;
 *  - no script error.
 * Usage: node page_test.js --folder build-web/qdl-1.2-web --tool build/qdl
 *   --rows build/tests/end_to_end_args --chromium /usr/bin/chromium
 *   [--served http://127.0.0.1:8000/]
 * The folder is served here, unless --served gives where another server
 * serves it.  QDL_WEB_SEED chooses the random radii.
 */
'use strict';

const child_process = require('child_process');
const fs = require('fs');
const http = require('http');
const path = require('path');
const os = require('os');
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
		const name = document.getElementById('file-name');
		const problem = document.getElementById('problem');
		return {
			text: document.getElementById('declaration').textContent,
			run_status: document.getElementById('declaration').dataset.status,
			status: document.getElementById('status').textContent,
			link: { visible: !link.hidden && link.offsetParent !== null, href: link.getAttribute('href'),
				name: link.getAttribute('download') },
			name_refused: name.getAttribute('aria-invalid') === 'true' && !problem.hidden &&
				name.getAttribute('aria-describedby') === problem.id && problem.textContent.length > 0,
		};
	});
}

/* The tool's arguments for the page's three words: the radii alone where the name is empty. */
function tool_args(words)
{
	return words[2] === '' ? words.slice(0, 2) : words;
}

/* What the page must show for a native run: the file it wrote, or else what it printed. */
function expected_text(native)
{
	if (native.files.length === 1)
		return native.files[0].bytes.toString();
	return Buffer.concat([native.stdout, native.stderr]).toString();
}

/*
 * One case through the inputs: what differs from the native tool's run, in
 * words.  A file the tool wrote is offered under its name, unless the page
 * refuses the name at its input; which names it refuses, the downloads and
 * name_checks judge.
 */
async function try_case(page, args)
{
	const native = reference.native_run(given.tool, tool_args(args));
	const found = [];

	await reference.enter(page, args);
	const seen = await shown(page);
	if (seen.text !== expected_text(native))
		found.push('shows ' + JSON.stringify(seen.text.slice(0, 160)) + ', not ' +
			JSON.stringify(expected_text(native).slice(0, 160)));
	if (seen.run_status !== String(native.status))
		found.push('ran with status ' + seen.run_status + ', not ' + native.status);
	if (/exit status/.test(seen.status) || seen.status === '')
		found.push('says ' + JSON.stringify(seen.status.slice(0, 80)) + ', a shell\'s words');
	if (native.files.length !== 1) {
		if (seen.link.visible || seen.link.href !== null)
			found.push('offers a download, where the tool wrote no file');
		return found;
	}
	const name = path.basename(native.files[0].path);
	if (seen.name_refused && !seen.link.visible)
		return found;
	if (!seen.status.includes(name))
		found.push('says ' + JSON.stringify(seen.status.slice(0, 80)) + ', which names no ' + JSON.stringify(name));
	if (!seen.link.visible || seen.link.name !== name)
		found.push('offers ' + (seen.link.visible ? 'the download ' + JSON.stringify(seen.link.name) : 'no download') +
			', not ' + JSON.stringify(name) + (seen.name_refused ? ', and refuses the name' : ''));
	return found;
}

/*
 * A click on a download link, in a page of its own: the name the browser
 * saves it under, its bytes, and the page's sed and scene lines; hidden,
 * and whether the name is refused, where the page shows no such link.
 */
async function click_download(context, address, args, link)
{
	const page = await context.newPage();
	await page.goto(address);
	await reference.enter(page, args);
	if (await page.locator(link).isHidden()) {
		const refused = (await shown(page)).name_refused;
		const why = await page.evaluate(() => {
			const note = document.getElementById('no-copy');
			return note.hidden ? '' : note.textContent;
		});
		await page.close();
		return { hidden: true, refused, why };
	}
	const [download] = await Promise.all([page.waitForEvent('download'), page.click(link)]);
	const saved = { name: download.suggestedFilename(), bytes: fs.readFileSync(await download.path()) };
	const lines = await page.evaluate(() => ({ rename: document.getElementById('pov-ray-rename').textContent,
		scene: document.getElementById('pov-ray-scene').textContent }));
	await download.delete();
	await page.close();
	return { ...saved, ...lines };
}

/* What the page's sed line makes, run by sh where the tool's file is, under the name typed: { name, bytes }. */
function made_by_sed(rename, name, bytes)
{
	const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qdl-sed-'));
	try {
		fs.writeFileSync(path.join(dir, name), bytes);
		if (child_process.spawnSync('sh', ['-c', rename], { cwd: dir }).status !== 0)
			return null;
		const made = fs.readdirSync(dir).filter(entry => entry !== name);
		return made.length === 1 ? { name: made[0], bytes: fs.readFileSync(path.join(dir, made[0])) } : null;
	} finally {
		fs.rmSync(dir, { recursive: true, force: true });
	}
}

/*
 * The real downloads of a case's file, each from a page of its own:
 * Chromium lets a tab's first download through at once, where it may hold
 * back one that follows another closely.  The tool's file is saved under
 * its name, and the POV-Ray 3.7 copy is what the page's sed line makes of
 * that file, under the name the line gives it.  Where refusable, the page
 * may refuse the name instead.
 */
async function try_download(context, address, args, refusable = false)
{
	const native = reference.native_run(given.tool, tool_args(args));
	const name = path.basename(native.files[0].path);
	const found = [];

	const saved = await click_download(context, address, args, '#download');
	if (saved.hidden)
		return saved.refused && refusable ? [] : ['offers no download' + (saved.refused ? ', and refuses the name' : '')];
	if (saved.name !== name)
		found.push('saves the download as ' + JSON.stringify(saved.name) + ', not ' + JSON.stringify(name));
	if (!saved.bytes.equals(native.files[0].bytes))
		found.push('saves ' + JSON.stringify(saved.bytes.toString().slice(0, 160)) + ', not the tool\'s file');
	const copy = await click_download(context, address, args, '#download37');
	const sed = made_by_sed(saved.rename, name, native.files[0].bytes);
	if (copy.hidden) {
		/* a name of 254 or 255 bytes leaves no room for the copy's "37", and the page says so */
		if (Buffer.byteLength(name) <= 253)
			found.push('offers no POV-Ray 3.7 copy');
		else if (!copy.why.includes('Give a shorter name'))
			found.push('offers no POV-Ray 3.7 copy, and says not why');
	} else if (!sed)
		found.push('its sed line ' + JSON.stringify(copy.rename) + ' makes no file');
	else if (copy.name !== sed.name || !copy.bytes.equals(sed.bytes))
		found.push('saves the POV-Ray 3.7 copy as ' + JSON.stringify(copy.name) + ', ' + copy.bytes.length +
			' bytes, where its sed line makes ' + JSON.stringify(sed.name) + ', ' + sed.bytes.length + ' bytes');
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
 * The note's lines follow the name typed; for ring.inc, its command is one
 * of the folder's README.txt, which has the heading the note names, and its
 * scene lines are lines of the ring.pov it links to.
 */
async function note_checks(page, where)
{
	const unfollowed = [];
	for (const [typed, file, copy] of [['box.inc', 'box.inc', 'box37.inc'], ['', 'TORUSDEF.QDL', 'TORUSDEF37.QDL'],
		['d.x/ring', 'd.x/ring', 'd.x/ring37']]) {
		await reference.enter(page, ['1', '3', typed]);
		const named = await page.evaluate(() => [document.getElementById('pov-ray-rename').textContent,
			document.getElementById('pov-ray-scene').textContent]);
		if (!named[0].endsWith(' ' + file + ' >' + copy) || !named[1].includes('#include "' + copy + '"'))
			unfollowed.push(JSON.stringify(typed) + ': ' + named.join(' | '));
	}
	checks.check(unfollowed.length === 0, where + ': the note\'s lines follow the name typed', unfollowed.join('; '));
	await reference.enter(page, ['1', '3', 'ring.inc']);
	const note = await page.evaluate(() => ({
		rename: document.getElementById('pov-ray-rename').textContent,
		scene: document.getElementById('pov-ray-scene').textContent,
		readme: document.getElementById('readme').getAttribute('href'),
		pov: document.getElementById('scene').getAttribute('href'),
		text: document.getElementById('readme').parentElement.textContent,
	}));
	const lines = file => fs.readFileSync(path.join(folder, file), 'utf8').split(/\r?\n/);
	const readme = lines(note.readme).map(line => line.trim()), pov = lines(note.pov);
	const heading = note.text.match(/“([^”]+)”/);
	const missing = note.scene.split('\n').filter(line => !pov.includes(line));
	checks.check(readme.includes(note.rename), where + ': the note\'s command is one of ' + note.readme, note.rename);
	checks.check(missing.length === 0, where + ': the note\'s scene lines are ' + note.pov + '\'s', missing.join(' | '));
	checks.check(heading !== null && readme.includes(heading[1]) && readme[readme.indexOf(heading[1]) + 1].match(/^-+$/),
		where + ': the note names a heading of ' + note.readme, heading ? heading[1] : 'no heading named');
	return heading && heading[1];
}

/*
 * The canvas's texts, as the page gives them (CSS pixels of the canvas),
 * each judged in the page: inside the canvas, at 12 px or more, as wide
 * as its text is in its font (not squeezed), clear of the ring's pixels
 * and of the other texts.  Returns { texts, faults }.
 */
function judge_labels(page)
{
	return page.evaluate(() => {
		const canvas = document.getElementById('preview');
		const labels = JSON.parse(canvas.dataset.labels);
		const w = canvas.clientWidth, h = canvas.clientHeight, k = canvas.width / w;
		const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
		const measure = document.createElement('canvas').getContext('2d');
		const faults = [];
		labels.forEach((box, i) => {
			const said = JSON.stringify(box.text) + ' ';
			if (box.left < 0 || box.top < 0 || box.right > w || box.bottom > h)
				faults.push(said + 'reaches out of the ' + w + ' by ' + h + ' canvas');
			if (box.size < 12)
				faults.push(said + 'is ' + box.size + ' px');
			measure.font = box.font;
			if (Math.abs(measure.measureText(box.text).width - (box.right - box.left)) > 0.5)
				faults.push(said + 'is squeezed');
			let ring = 0;
			for (let y = Math.max(0, Math.floor((box.top - 1) * k)); y < Math.min(canvas.height, (box.bottom + 1) * k); y++) {
				for (let x = Math.max(0, Math.floor((box.left - 1) * k)); x < Math.min(canvas.width, (box.right + 1) * k); x++) {
					const at = 4 * (y * canvas.width + x);
					const rgb = [pixels[at], pixels[at + 1], pixels[at + 2]];
					if (Math.max(...rgb) - Math.min(...rgb) > 60)
						ring++;
				}
			}
			if (ring)
				faults.push(said + 'lies on ' + ring + ' pixels of the ring');
			for (const other of labels.slice(i + 1)) {
				if (box.left < other.right && other.left < box.right && box.top < other.bottom && other.top < box.bottom)
					faults.push(said + 'overlaps ' + JSON.stringify(other.text));
			}
		});
		return { texts: labels.map(box => box.text), faults };
	});
}

/* Tori from thin to thick and from tiny to huge, with the labels each must have. */
const LABELLED = [
	{ torus: 'thin', radii: ['2.9', '3.1'], labels: ['R = 3', 'r = 0.1'] },
	{ torus: 'thick', radii: ['0.000005', '332.778'], labels: ['R = 166.389', 'r = 166.389'] },
	{ torus: 'tiny', radii: ['1e-300', '1e-299'], labels: ['R = 5.5e-300', 'r = 4.5e-300'] },
	{ torus: 'huge', radii: ['1', '1e150'], labels: ['R = 5e149', 'r = 5e149'] },
	{ torus: 'wide', radii: ['0.001', '1000'], labels: ['R = 500.0005', 'r = 499.9995'] },
	{ torus: 'fat', radii: ['1', '911.468'], labels: ['R = 456.234', 'r = 455.234'] },
	{ torus: 'plain', radii: ['1', '3'], labels: ['R = 2', 'r = 1'] },
];

async function label_checks(page, where)
{
	const faults = [];

	for (const { torus, radii, labels } of LABELLED) {
		await reference.enter(page, [...radii, 'ring.inc']);
		const judged = await judge_labels(page);
		const missing = labels.filter(text => !judged.texts.includes(text));
		if (missing.length)
			judged.faults.push('no ' + missing.join(', ') + ' among ' + JSON.stringify(judged.texts));
		faults.push(...judged.faults.map(fault => torus + ' ' + radii.join('/') + ': ' + fault));
	}
	checks.check(faults.length === 0, where + ': the picture\'s labels of ' + LABELLED.length +
		' tori are whole, 12 px or more, inside the canvas, and clear of the ring and each other', faults.join('; '));
}

/* The inputs marked invalid, what describes them, and where that is against the canvas. */
function invalid_state(page)
{
	return page.evaluate(() => {
		const canvas = document.getElementById('preview');
		const c = canvas.getBoundingClientRect();
		const marked = [], described = [];
		for (const input of document.querySelectorAll('input')) {
			if (input.getAttribute('aria-invalid') !== 'true')
				continue;
			marked.push(input.id);
			for (const id of (input.getAttribute('aria-describedby') || '').split(' ').filter(Boolean)) {
				const element = document.getElementById(id);
				const r = element ? element.getBoundingClientRect() : null;
				described.push({ input: input.id, text: element ? element.textContent : '',
					visible: element !== null && !element.hidden && r.height > 0,
					on_canvas: r !== null && (canvas.contains(element) || r.left < c.right && c.left < r.right &&
						r.top < c.bottom && c.top < r.bottom),
					error_style: element !== null && getComputedStyle(element).color !== getComputedStyle(document.body).color });
			}
		}
		return { marked, described, picture: canvas.getAttribute('aria-label'),
			canvas_texts: JSON.parse(canvas.dataset.labels).length };
	});
}

/*
 * An error is marked on the inputs it is about, described by a visible
 * text of its own colour outside the canvas, and the canvas draws no text
 * but its titles, its name saying that it shows no torus.
 */
async function error_checks(page, where)
{
	const faults = [];
	const rows = [
		{ args: ['2', '1', 'ring.inc'], marked: ['inner', 'outer'], says: 'smaller' },
		{ args: ['abc', '3', 'ring.inc'], marked: ['inner'], says: '“abc”' },
		{ args: ['1', '1e160', 'ring.inc'], marked: ['inner', 'outer'], says: 'Overflow' },
		{ args: ['1', '3', 'missing/ring.inc'], marked: ['file-name'], says: 'missing/ring.inc' },
		{ args: ['1', '3', 'ring.inc'], marked: [] },
	];
	await reference.enter(page, ['1', '3', 'ring.inc']);
	const torus = (await invalid_state(page)).picture;
	for (const { args, marked, says } of rows) {
		await reference.enter(page, args);
		const state = await invalid_state(page);
		const fault = what => faults.push(reference.shown_args(args) + ': ' + what);
		if (JSON.stringify(state.marked) !== JSON.stringify(marked))
			fault('marks ' + JSON.stringify(state.marked) + ', not ' + JSON.stringify(marked));
		for (const d of state.described) {
			if (!d.visible || d.on_canvas || !d.error_style || !d.text.includes(says))
				fault(d.input + ' is described by ' + JSON.stringify(d.text) + (d.visible ? '' : ', hidden') +
					(d.on_canvas ? ', on the canvas' : '') + (d.error_style ? '' : ', in the text\'s colour'));
		}
		if (state.marked.length && state.described.length < state.marked.length)
			fault('describes ' + state.described.length + ' of its ' + state.marked.length + ' marked inputs');
		const no_torus = args[2] === 'ring.inc' && marked.length > 0;
		if (no_torus && (state.canvas_texts !== 2 || state.picture === torus || !state.picture))
			fault('the canvas has ' + state.canvas_texts + ' texts and is named ' + JSON.stringify(state.picture));
	}
	checks.check(faults.length === 0, where + ': ' + rows.length + ' errors are marked on their inputs, and shown outside the picture',
		faults.join('; '));
}

/* Radii outside those the README names have a note beside the download; the file stays the tool's. */
async function range_checks(page, where)
{
	const rows = [
		{ radii: ['0.001', '0.003'], note: /radii 1 and 3.*scale 0\.001/ },
		{ radii: ['1e-300', '1e-299'], note: /outside/ },
		{ radii: ['0.029', '0.09'], note: /outside/ },
		{ radii: ['5000', '10001'], note: /outside/ },
		{ radii: ['1', '3'] },
		{ radii: ['0.03', '0.09'] },
		{ radii: ['5000', '10000'] },
	];
	const faults = [];
	for (const { radii, note } of rows) {
		const args = [...radii, 'ring.inc'];
		const found = await try_case(page, args);
		const shown_note = await page.evaluate(() => {
			const element = document.getElementById('range-note');
			const link = document.getElementById('download');
			const follows = link.compareDocumentPosition(element) & Node.DOCUMENT_POSITION_FOLLOWING;
			return element.hidden ? null : { text: element.textContent, beside: !link.hidden && follows !== 0 &&
				element.getBoundingClientRect().top - link.getBoundingClientRect().bottom < 80 };
		});
		if (note && (!shown_note || !note.test(shown_note.text) || !shown_note.beside))
			found.push(shown_note ? 'notes ' + JSON.stringify(shown_note.text) + (shown_note.beside ? '' : ', away from the download') :
				'has no note');
		if (!note && shown_note)
			found.push('notes ' + JSON.stringify(shown_note.text));
		faults.push(...found.map(fault => radii.join('/') + ': ' + fault));
	}
	checks.check(faults.length === 0, where + ': the radii outside those whose file renders POV-Ray\'s torus have a note, ' +
		'and the tool\'s file', faults.join('; '));
}

/* Names Chromium saves under another name, and names it keeps: the page refuses the first, and offers the others. */
const CHANGED_NAMES = ['.hidden', 'ring.inc ', 'a:b?.inc', ' ring.inc', 'ring.inc.', '~ring.inc', 'ring.inc~',
	'a\tb.inc', 'a\u202eb.inc', 'sub\\ring.inc', 'a"b.inc', 'a<b>.inc', 'a|b.inc', 'a*b.inc', 'ring.inc\u200b'];
const KEPT_NAMES = ['my ring.inc', "a'b (2).inc", 'é.inc', 'e\u0301.inc', '日本.inc', 'a~b.inc', '-ring.inc',
	'ring', 'TORUS.QDL', 'x'.repeat(255)];

/* The name Chromium saves a download of NAME under, from a bare link. */
async function chromium_saves(context, name)
{
	const page = await context.newPage();
	await page.setContent('<a id="link">save</a>');
	await page.evaluate(name => {
		const link = document.getElementById('link');
		link.href = URL.createObjectURL(new Blob(['x']));
		link.download = name;
	}, name);
	const [download] = await Promise.all([page.waitForEvent('download'), page.click('#link')]);
	const saved = download.suggestedFilename();
	await download.delete();
	await page.close();
	return saved;
}

async function name_checks(context, page, address, where)
{
	const faults = [];
	for (const name of CHANGED_NAMES) {
		const saved = await chromium_saves(context, name);
		if (saved === name)
			faults.push('Chromium saves ' + JSON.stringify(name) + ' as it stands: it is no case of a changed name');
		const found = await try_case(page, ['1', '3', name]);
		const seen = await shown(page);
		if (!seen.name_refused || seen.link.visible)
			found.push('is not refused, where Chromium saves it as ' + JSON.stringify(saved));
		faults.push(...found.map(fault => JSON.stringify(name) + ': ' + fault));
	}
	for (const name of KEPT_NAMES) {
		const found = await try_download(context, address, ['1', '3', name]);
		faults.push(...found.map(fault => reference.shown_args([name]) + ': ' + fault));
	}
	checks.check(faults.length === 0, where + ': ' + CHANGED_NAMES.length + ' names Chromium would change are refused, and ' +
		KEPT_NAMES.length + ' others saved as typed, with their POV-Ray 3.7 copies', faults.join('; '));
}

/*
 * The page's POV-Ray 3.7 copy of the radii 1 and 3, in a scene of ring.pov's
 * camera and light with the page's scene lines, renders the pixels of
 * ring.pov with the ring37.inc of the README's sed line; a frame of the
 * background alone differs from both.
 */
const W = 160, H = 120;

function render(dir, scene)
{
	child_process.execFileSync('povray', ['-D', '-GA', '-A', '+W' + W, '+H' + H, '+FP', '+I' + scene, '+Oout.ppm'],
		{ cwd: dir, stdio: 'ignore' });
	const image = fs.readFileSync(path.join(dir, 'out.ppm'));
	return image.subarray(image.length - W * H * 3);
}

async function render_checks(context, address, where)
{
	if (child_process.spawnSync('sh', ['-c', 'command -v povray']).status !== 0) {
		console.log('skip ' + where + ': povray is not installed, so the POV-Ray 3.7 copy is not rendered (Debian: povray)');
		return;
	}
	const copy = await click_download(context, address, ['1', '3', 'ring.inc'], '#download37');
	const scene = copy.scene;
	const ring_pov = fs.readFileSync(path.join(folder, 'ring.pov'), 'utf8');
	const setting = ring_pov.slice(0, ring_pov.indexOf('#declare Scene_version'));
	const readme_sed = fs.readFileSync(path.join(folder, 'README.txt'), 'utf8').split('\n').map(line => line.trim())
		.find(line => line.startsWith('sed '));
	const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'qdl-render-'));
	try {
		const made = name => {
			fs.mkdirSync(path.join(scratch, name));
			return path.join(scratch, name);
		};
		const page_dir = made('page'), recipe_dir = made('recipe'), empty_dir = made('empty');
		fs.writeFileSync(path.join(page_dir, copy.name), copy.bytes);
		fs.writeFileSync(path.join(page_dir, 'scene.pov'), setting + scene + '\n');
		child_process.execFileSync(given.tool, ['1', '3', 'ring.inc'], { cwd: recipe_dir, stdio: 'ignore' });
		child_process.execFileSync('sh', ['-c', readme_sed], { cwd: recipe_dir });
		fs.copyFileSync(path.join(folder, 'ring.pov'), path.join(recipe_dir, 'ring.pov'));
		fs.writeFileSync(path.join(empty_dir, 'scene.pov'), setting);
		let pixels;
		try {
			pixels = { page: render(page_dir, 'scene.pov'), recipe: render(recipe_dir, 'ring.pov'), empty: render(empty_dir, 'scene.pov') };
		} catch (error) {
			checks.fail(where + ': the page\'s ' + copy.name + ', in its scene lines, does not render: ' + error.message);
			return;
		}
		const differing = (a, b) => a.reduce((n, byte, i) => n + (byte !== b[i]), 0);
		const covered = differing(pixels.recipe, pixels.empty);
		checks.check(copy.name === 'ring37.inc' && covered >= W * H * 3 / 50 && differing(pixels.page, pixels.recipe) === 0,
			where + ': the page\'s ' + copy.name + ', in its scene lines, renders the pixels of the recipe\'s file in ring.pov',
			differing(pixels.page, pixels.recipe) + ' bytes differ, ' + covered + ' are the torus\'s');
	} finally {
		fs.rmSync(scratch, { recursive: true, force: true });
	}
}

/* The boxes a stretch of an element's text takes, one a line: how many lines it spans. */
function lines_spanned(page, selector, pattern)
{
	return page.evaluate(([selector, pattern]) => {
		const element = document.querySelector(selector);
		const text = element.textContent, spans = [];
		const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
		const nodes = [];
		for (let at = 0, node; (node = walker.nextNode()); at += node.length)
			nodes.push({ node, at });
		const point = offset => {
			const found = nodes.filter(n => n.at <= offset).pop();
			return [found.node, offset - found.at];
		};
		for (const found of text.matchAll(new RegExp(pattern, 'gm'))) {
			const range = document.createRange();
			range.setStart(...point(found.index));
			range.setEnd(...point(found.index + found[0].length - 1));
			const tops = new Set([...range.getClientRects()].filter(r => r.width > 0).map(r => Math.round(r.top)));
			spans.push(tops.size);
		}
		return spans;
	}, [selector, pattern]);
}

/*
 * On a phone: no page wider than the screen, a canvas drawn at its size
 * in device pixels, with its labels judged as on a desktop, and again when
 * the phone is turned, the heading and the file's rules each unbroken,
 * and each code box wrapped or scrolled by the keyboard.  And the small
 * marks: a decimal keyboard for the radii, one live region, and a line
 * for a browser without JavaScript.
 */
async function phone_checks(browser, address, where)
{
	const context = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 2,
		isMobile: true, hasTouch: true, acceptDownloads: true });
	const page = await context.newPage();
	await page.goto(address);
	await page.waitForFunction(() => document.getElementById('declaration').dataset.args !== undefined);

	const widths = [];
	for (const name of ['ring.inc', 'x'.repeat(255), 'y'.repeat(300), '']) {
		await reference.enter(page, ['1', '3', name]);
		widths.push(await page.evaluate(() => document.documentElement.scrollWidth));
	}
	checks.check(widths.every(width => width <= 390), where + ': on a phone, the page is no wider than the screen, ' +
		'with a name of 255 characters too', widths.join(', ') + ' px');
	await reference.enter(page, ['1', '3', 'ring.inc']);
	const canvas = await page.evaluate(() => {
		const c = document.getElementById('preview');
		return { ratio: devicePixelRatio, width: c.width, height: c.height, css: [c.clientWidth, c.clientHeight],
			sizes: JSON.parse(c.dataset.labels).map(box => box.size) };
	});
	checks.check(canvas.ratio === 2 && canvas.width === Math.round(canvas.css[0] * 2) &&
		canvas.height === Math.round(canvas.css[1] * 2) && canvas.sizes.every(size => size >= 12),
		where + ': on a phone, the canvas is drawn at its size times devicePixelRatio, its labels 12 px or more',
		JSON.stringify(canvas));
	await label_checks(page, where + ', on a phone');

	const heading = await lines_spanned(page, 'h1', 'POV-Ray');
	const rules = await lines_spanned(page, '#declaration', '^// -+$');
	/* a name whose links' words put "POV-Ray" at the end of a phone's line */
	await reference.enter(page, ['0.001', '0.003', 'tiny.inc']);
	const links = [...await lines_spanned(page, '#download small', 'POV-Ray'),
		...await lines_spanned(page, '#download37 small', 'POV-Ray')];
	await reference.enter(page, ['1', '3', 'ring.inc']);
	checks.check(heading.length === 1 && heading[0] === 1 && rules.length === 3 && rules.every(n => n === 1) &&
		links.length === 2 && links.every(n => n === 1),
		where + ': on a phone, "POV-Ray" in the heading and the download links, and each rule of hyphens of the ' +
		'file, is on one line', 'the heading\'s on ' + heading + ' lines, the links\' on ' + links + ', the rules on ' + rules);
	const boxes = await page.evaluate(() => [...document.querySelectorAll('pre')].map(pre => ({
		id: pre.id, wraps: pre.scrollWidth <= pre.clientWidth, focusable: pre.tabIndex === 0,
		scrolls: ['auto', 'scroll'].includes(getComputedStyle(pre).overflowX) })));
	const stuck = boxes.filter(box => !box.wraps && !(box.focusable && box.scrolls));
	const scrolled = [];
	for (const box of boxes.filter(box => !box.wraps)) {
		await page.focus('#' + box.id);
		await page.keyboard.press('ArrowRight');
		await page.waitForFunction(id => document.getElementById(id).scrollLeft > 0, box.id, { timeout: 5000 })
			.then(() => scrolled.push(box.id), () => {});
	}
	const unscrolled = boxes.filter(box => !box.wraps && !scrolled.includes(box.id)).map(box => box.id);
	checks.check(stuck.length === 0 && unscrolled.length === 0 && boxes.some(box => !box.wraps),
		where + ': on a phone, each code box wraps, or can be focused and scrolled by the keyboard',
		JSON.stringify(boxes) + '; not scrolled: ' + unscrolled.join(', '));
	await page.setViewportSize({ width: 844, height: 390 });
	const turned = await page.waitForFunction(() => {
		const c = document.getElementById('preview');
		return c.clientWidth > 600 && c.width === Math.round(c.clientWidth * devicePixelRatio) &&
			c.height === Math.round(c.clientHeight * devicePixelRatio);
	}, null, { timeout: 5000 }).then(() => true, () => false);
	checks.check(turned, where + ': the phone turned, the canvas is drawn again at its new size');
	await context.close();

	/* the radii's keyboard, the one live region, and a page without JavaScript */
	const plain = await browser.newContext({ javaScriptEnabled: false });
	const still = await plain.newPage();
	await still.goto(address);
	const without = await still.evaluate(() => document.body.innerText);
	await plain.close();
	const marks = await page_marks(browser, address);
	checks.check(marks.live === 'status' && marks.inputmode === 'decimal decimal' && /JavaScript/.test(without) &&
		!without.includes('Loading the tool'), where + ': the radii ask for a decimal keyboard, only the status line is ' +
		'live, and without JavaScript the page says it needs it', JSON.stringify(marks) + ' ' + JSON.stringify(without.slice(0, 300)));
}

async function page_marks(browser, address)
{
	const context = await browser.newContext();
	const page = await context.newPage();
	await page.goto(address);
	await page.waitForFunction(() => document.getElementById('declaration').dataset.args !== undefined);
	const marks = await page.evaluate(() => ({
		live: [...document.querySelectorAll('[aria-live]')].map(element => element.id).join(' '),
		inputmode: ['inner', 'outer'].map(id => document.getElementById(id).inputMode).join(' '),
	}));
	await context.close();
	return marks;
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
	await label_checks(page, where);
	await error_checks(page, where);
	await range_checks(page, where);
	const heading = await note_checks(page, where);

	const kept = await storage(page, context);
	checks.check(Object.values(kept).every(value => value === 0 || value === ''),
		where + ': no cookie, nothing stored', JSON.stringify(kept));
	checks.check(fetched.length === 0 && served.length === served_at_load,
		where + ': nothing fetched after the page loaded', [...fetched, ...served.slice(served_at_load)].join(', '));

	await name_checks(context, page, address, where);
	checks.check(errors.length === 0, where + ': no script error', errors.join('; '));
	await page.click('#readme');
	await page.waitForURL(/README\.txt$/);
	const opened = await page.evaluate(() => document.body.innerText);
	checks.check(opened.split('\n').includes(heading), where + ': the note\'s link opens the README',
		JSON.stringify(opened.slice(0, 80)));
	/* every file name the cases give, and the first random torus, saved as a user saves them */
	const names = new Set(), saving = [];
	for (const c of cases) {
		const native = reference.native_run(given.tool, tool_args(c.args));
		const name = native.files.length === 1 ? path.basename(native.files[0].path) : null;
		if (name !== null && !names.has(name)) {
			names.add(name);
			saving.push(c);
		}
	}
	saving.push(cases.find(c => c.name.startsWith('random') && reference.native_run(given.tool, c.args).files.length));
	const unsaved = [];
	for (const { name, args } of saving) {
		const found = await try_download(context, address, args, true);
		if (found.length)
			unsaved.push(name + ' ' + reference.shown_args(args) + ': ' + found.join('; '));
	}
	checks.check(unsaved.length === 0,
		where + ': ' + saving.length + ' real downloads save the native tool\'s file under its name, where the page ' +
		'offers it, and its POV-Ray 3.7 copy as the page\'s sed line makes it',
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
		const file = url.pathToFileURL(path.join(folder, 'index.html')).href;
		await phone_checks(browser, file, 'file://');
		const context = await browser.newContext({ acceptDownloads: true });
		await render_checks(context, file, 'file://');
		await context.close();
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
