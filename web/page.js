/*
 * The page: every change of an input runs the tool once more, as
 * `qdl inner outer file-name` with the three inputs as they stand (as
 * `qdl inner outer` where the name is empty, which writes TORUSDEF.QDL),
 * and shows what it did: the file it wrote, offered for download under its
 * name beside its POV-Ray 3.7 copy, or else what it printed, with the
 * trouble said in the page's own words beside the input it is about.
 * Runs are made one after another, and only the latest one is shown; an
 * input event that leaves the three as they were asks for no run, so that
 * the files offered are not replaced, nor their links revoked, by a run of
 * the same words.
 */
(function () {
'use strict';

const element = id => document.getElementById(id);
const inner = element('inner');
const outer = element('outer');
const file_name = element('file-name');
const problem = element('problem');
const declaration = element('declaration');
const download = element('download');
const download37 = element('download37');
const no_copy = element('no-copy');
const range_note = element('range-note');
const status = element('status');
const preview = element('preview');
const rename_line = element('pov-ray-rename');
const scene_lines = element('pov-ray-scene');

const DEFAULT_NAME = 'TORUSDEF.QDL';	/* the tool's name for its file, where it is given none */
const NAME_MAX = 255;	/* bytes in a file's name */

const decoder = new TextDecoder();
const encoder = new TextEncoder();
let runner = null;
let queue = Promise.resolve();
let latest = 0;
let asked = null;	/* the words of the latest run asked for */
let shown_picture = null;	/* what the canvas shows, drawn again when its size changes */
const urls = [];

function text_of(...parts)
{
	const bytes = new Uint8Array(parts.reduce((n, part) => n + part.length, 0));
	let at = 0;

	for (const part of parts) {
		bytes.set(part, at);
		at += part.length;
	}
	return decoder.decode(bytes);
}

/* A word as a shell would need it typed, for the sed line. */
function shell_word(word)
{
	if (/^[A-Za-z0-9_.,:+=@%\/-]+$/.test(word))
		return word;
	return "'" + word.replace(/'/g, "'\\''") + "'";
}

function base_name(path)
{
	return path.slice(path.lastIndexOf('/') + 1);
}

/*
 * A radius as the tool reads it: after C's white space, an optional sign,
 * decimal digits with an optional point, and an exponent where digits
 * follow its "e"; a text with no such number is 0 (whole says whether the
 * number is all of the text).  JavaScript's parseFloat rounds that number
 * as strtod does.  The page reads the radii
 * only for the picture and the range note, and only where the tool took
 * them and wrote its file: the file's header has 7 decimals, which hold
 * no radius below 0.00000005.
 */
function radius_reading(text)
{
	const found = /^[ \t\n\v\f\r]*([+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?)/.exec(text);
	return { value: found ? parseFloat(found[1]) : 0, whole: found !== null && found[0].length === text.length };
}

/* The POV-Ray 3.7 copy's name: "37" before the extension of the file's own name, as ring37.inc is ring.inc's. */
function name37(name)
{
	const dot = name.lastIndexOf('.');
	return dot > name.lastIndexOf('/') + 1 ? name.slice(0, dot) + '37' + name.slice(dot) : name + '37';
}

/*
 * The POV-Ray 3.7 copy: the file with each line's leading
 * "#declare torus = " made "#declare Ring = ", byte for byte what the sed
 * line makes of it.
 */
const DECLARE_TORUS = encoder.encode('#declare torus = ');
const DECLARE_RING = encoder.encode('#declare Ring = ');

function renamed_for_37(bytes)
{
	const parts = [];

	for (let start = 0; start <= bytes.length;) {
		let end = bytes.indexOf(10, start);
		if (end < 0)
			end = bytes.length;
		const line = bytes.subarray(start, end);
		if (line.length >= DECLARE_TORUS.length && DECLARE_TORUS.every((byte, i) => line[i] === byte))
			parts.push(DECLARE_RING, line.subarray(DECLARE_TORUS.length));
		else
			parts.push(line);
		if (end < bytes.length)
			parts.push(bytes.subarray(end, end + 1));
		start = end + 1;
	}
	const copy = new Uint8Array(parts.reduce((n, part) => n + part.length, 0));
	let at = 0;
	for (const part of parts) {
		copy.set(part, at);
		at += part.length;
	}
	return copy;
}

/*
 * A name the browser saves a download under as it stands.  Chromium puts
 * "_" for each character some system refuses in a name (\ / : * ? " < > |),
 * for control and format characters, and for a space or "~" at either end;
 * it drops leading dots and a final one.  So the page offers a file only
 * under a name of letters, digits and the punctuation below, that begins
 * with a letter, a digit, "_" or "-", and ends with neither a space, a dot
 * nor a "~"; any other it refuses, saying why, so that no download is
 * saved under another name than the one the tool wrote.
 */
const SAVED_AS_TYPED = /^[\p{L}\p{N}_-](?:[\p{L}\p{N}\p{M}_ .,;!$%&'()+=@#^{}\[\]~-]*[\p{L}\p{N}\p{M}_,;!$%&'()+=@#^{}\[\]-])?$/u;
const NAME_RULE = 'a name that begins with a letter, a digit, _ or -, ends with neither a space, a dot nor a ~, ' +
	'and holds no / \\ : * ? " < > |';

function saved_as_typed(name)
{
	return SAVED_AS_TYPED.test(name) && encoder.encode(name).length <= NAME_MAX;
}

/* A radius in a label or a note: 7 significant digits, and an exponent outside 0.000001 .. 10000000. */
function shown_number(value)
{
	if (value !== 0 && (value >= 1e7 || value < 1e-6)) {
		const [digits, exponent] = value.toExponential(6).split('e');
		return digits.replace(/\.?0+$/, '') + 'e' + exponent.replace('+', '');
	}
	return String(Number(value.toPrecision(7)));
}

/* ---- what the run did, in a POV-Ray user's words ---- */

/*
 * The trouble of a run that wrote no file, or whose file the page cannot
 * offer: { words, inputs }, the inputs it is about.  The tool's own lines
 * are shown as it printed them; these say what they mean here.
 */
function trouble_of(words, result, file)
{
	const output = text_of(result.stdout, result.stderr);
	const name = words[2] || DEFAULT_NAME;
	const read_as = input => {
		const reading = radius_reading(input.value);
		return reading.whole ? '' : ' qdl reads “' + input.value + '” as ' + shown_number(reading.value) +
			': it reads a radius up to its first character that cannot continue a number.';
	};

	if (result.trap)
		return { words: 'qdl stopped (' + result.trap + ').', inputs: [] };
	if (result.too_long !== undefined)
		return { words: 'This is too long for qdl: a program is given at most 128 KiB in one argument.',
			inputs: [[inner, outer, file_name][result.too_long]] };
	if (output.includes('must be smaller than outer radius'))
		return { words: 'The inner radius must be smaller than the outer radius.' + read_as(inner) + read_as(outer),
			inputs: [inner, outer] };
	if (output.includes('must be greater than zero'))
		return { words: 'The inner radius must be greater than zero.' + read_as(inner), inputs: [inner] };
	const fault = output.match(/Floating point error: (\w+)/);
	if (fault)
		return { words: 'qdl cannot compute this torus (“' + fault[0] + '”): ' +
			(fault[1] === 'Overflow' ? 'its radii are too large.' : 'a radius is not a number.'), inputs: [inner, outer] };
	if (output.includes('Unable to create output file'))
		return { words: 'qdl could not create a file named “' + name + '”' +
			(name.includes('/') ? ', as the folder it names is not in the page: give ' + NAME_RULE + '.' : '.'),
			inputs: [file_name] };
	if (output.includes('Unable to write output file'))
		return { words: 'qdl could not write the file “' + name + '”: give ' + NAME_RULE + '.', inputs: [file_name] };
	if (result.status !== 0)
		return { words: 'qdl wrote no file: ' + output.split('\n')[0], inputs: [] };
	if (!file)
		return { words: 'qdl wrote to “' + name + '”, which keeps no file to download: give ' + NAME_RULE + '.',
			inputs: [file_name] };
	if (!saved_as_typed(name))
		return { words: 'Your browser would save this file under another name than “' + name + '”: give ' +
			NAME_RULE + '.', inputs: [file_name] };
	return null;
}

function show_trouble(trouble)
{
	for (const input of [inner, outer, file_name]) {
		if (trouble && trouble.inputs.includes(input)) {
			input.setAttribute('aria-invalid', 'true');
			input.setAttribute('aria-describedby', problem.id);
		} else {
			input.removeAttribute('aria-invalid');
			input.removeAttribute('aria-describedby');
		}
	}
	problem.textContent = trouble ? trouble.words : '';
	problem.hidden = !trouble;
}

function offer(link, name, bytes, what)
{
	const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
	const small = document.createElement('small');

	urls.push(url);
	link.href = url;
	link.download = name;
	link.textContent = 'Download ' + name + ' ';
	append_unbroken(small, what, 'POV-Ray');
	link.append(small);
	link.hidden = false;
}

function show_files(file)
{
	while (urls.length)
		URL.revokeObjectURL(urls.pop());
	for (const link of [download, download37]) {
		link.hidden = true;
		link.removeAttribute('href');
		link.removeAttribute('download');
	}
	no_copy.hidden = true;
	if (!file)
		return;
	const name = base_name(file.path);
	offer(download, name, file.bytes, '(as qdl wrote it, for POV-Ray 1.0)');
	if (saved_as_typed(name37(name))) {
		offer(download37, name37(name), renamed_for_37(file.bytes), '(the same, declaring Ring, for POV-Ray 3.7)');
		return;
	}
	no_copy.textContent = 'No POV-Ray 3.7 copy: with its "37", the copy\'s name would be longer than a file name ' +
		'can be. Give a shorter name.';
	no_copy.hidden = false;
}

/* The text, with each occurrence of word kept on one line. */
function append_unbroken(box, text, word)
{
	const parts = text.split(word);

	box.textContent = parts[0];
	for (const part of parts.slice(1)) {
		const kept = document.createElement('span');
		kept.className = 'nowrap';
		kept.textContent = word;
		box.append(kept, part);
	}
}

/*
 * The radii for which POV-Ray 3.7 renders the file's quartic as the same
 * pixels as its own torus, as the README says; outside them the 11
 * decimals of the coefficients may not hold the torus, and the note gives
 * a power of ten that brings the radii inside.
 */
const SAME_PIXELS = { inner: [0.03, 5000], outer: [0.09, 10000] };

function in_range(i, o)
{
	return i >= SAME_PIXELS.inner[0] && i <= SAME_PIXELS.inner[1] && o >= SAME_PIXELS.outer[0] && o <= SAME_PIXELS.outer[1];
}

function power_of_ten(n)
{
	if (n >= 0)
		return n <= 6 ? '1' + '0'.repeat(n) : '1e' + n;
	return n >= -6 ? '0.' + '0'.repeat(-n - 1) + '1' : '1e' + n;
}

function range_words(i, o)
{
	const said = 'These radii are outside 0.03 and 0.09 to 5000 and 10000, where POV-Ray 3.7 renders the file as ' +
		'the same pixels as its own torus: the 11 decimals of each coefficient may not hold this torus, and its ' +
		'quartic may render as another shape. ';
	const best = Math.round(Math.log10(3 / o));
	const tries = [best, best - 1, best + 1, best - 2, best + 2];
	const n = tries.find(k => in_range(i * Math.pow(10, k), o * Math.pow(10, k)));
	if (n === undefined)
		return said + 'No power of ten brings both radii into that range; POV-Ray\'s own torus { ' +
			shown_number((i + o) / 2) + ', ' + shown_number((o - i) / 2) + ' } draws it.';
	return said + 'Declare it ' + power_of_ten(Math.abs(n)) + ' times ' + (n > 0 ? 'larger' : 'smaller') +
		' (the radii ' + shown_number(i * Math.pow(10, n)) + ' and ' + shown_number(o * Math.pow(10, n)) +
		'), and scale it back in your scene, the camera and the light moved in the same measure: ' +
		'object { Ring sturm scale ' +
		power_of_ten(-n) + ' … }.';
}

function show_range(radii)
{
	range_note.hidden = !radii || in_range(radii.inner, radii.outer);
	range_note.textContent = range_note.hidden ? '' : range_words(radii.inner, radii.outer);
}

/* The POV-Ray 3.7 lines, for the file the user names. */
function show_recipe(name)
{
	const copy = name37(name);
	/* a name that begins with "-" would be an option of sed's */
	const input = name.startsWith('-') ? './' + name : name;
	rename_line.textContent = "sed 's/^#declare torus = /#declare Ring = /' " + shell_word(input) + ' >' + shell_word(copy);
	scene_lines.textContent = '#declare Scene_version = version;\n#version 1.0;\n#include "' + copy +
		'"\n#version Scene_version;\nobject { Ring sturm pigment { color rgb <1, 0.5, 0.2> } }';
}

/*
 * The text the tool wrote, which the box wraps at its spaces: a browser
 * may also break a line after a "-", which would split a comment's rule of
 * hyphens and a negative coefficient, so each word with a "-" is kept
 * whole, a rule with its "// " (the rule, longer than a phone's line,
 * scrolls).
 */
function show_text(box, text)
{
	const words = /(?:\/\/ )?[^ \n]*-[^ \n]*/g;
	let at = 0;

	box.textContent = '';
	for (const found of text.matchAll(words)) {
		const word = document.createElement('span');
		word.className = 'nowrap';
		word.textContent = found[0];
		box.append(text.slice(at, found.index), word);
		at = found.index + found[0].length;
	}
	box.append(text.slice(at));
}

function show(words, result, radii)
{
	const file = result.files.length === 1 ? result.files[0] : null;
	const trouble = trouble_of(words, result, file);
	const name = words[2] || DEFAULT_NAME;

	show_text(declaration, file ? text_of(file.bytes) : text_of(result.stdout, result.stderr));
	declaration.setAttribute('aria-label', file ? 'The file ' + name : 'What qdl printed');
	declaration.dataset.args = JSON.stringify(words);
	declaration.dataset.status = result.trap ? 'trap' : String(result.status);
	if (!file)
		status.textContent = 'qdl wrote no file.';
	else if (trouble)
		status.textContent = 'qdl wrote ' + name + ', which the page cannot offer under that name.';
	else
		status.textContent = 'qdl wrote ' + name + (words[2] === '' ? ', its name for a file when it is given none.' : '.');
	show_trouble(trouble);
	show_files(trouble ? null : file);
	show_range(file && radii);
	show_recipe(name);
	shown_picture = radii;
	draw(radii);
	if (!performance.getEntriesByName('qdl-first-run').length)
		performance.mark('qdl-first-run');
}

/*
 * The radii to draw, where the tool took them: a run that wrote a file
 * took them; otherwise the same radii are given to a run that writes the
 * default file in a directory of its own.
 */
async function radii_of(words, args, result)
{
	if (result.files.length !== 1 && (args.length === 2 || (await runner.run(args.slice(0, 2))).files.length !== 1))
		return null;
	const radii = { inner: radius_reading(words[0]).value, outer: radius_reading(words[1]).value };
	return radii.inner > 0 && radii.inner < radii.outer && isFinite(radii.outer) ? radii : null;
}

function update()
{
	const words = [inner.value, outer.value, file_name.value];
	const key = JSON.stringify(words);

	if (!runner || key === asked)
		return;
	asked = key;
	const ticket = ++latest;
	queue = queue.then(async () => {
		if (ticket !== latest)
			return;
		const args = words[2] === '' ? words.slice(0, 2) : words;
		const result = await runner.run(args);
		show(words, result, await radii_of(words, args, result));
	});
}

/* ---- the picture: seen from above, and in section through the axis ---- */

const INK = '#222', RING = '#e08a3c', RING_EDGE = '#8a4a12', PAPER = '#fff', FAINT = '#888', DIVIDER = '#ddd';
const FONT_PX = 14, TITLE = 30, MARGIN = 8, GAP = 4, HEAD = 7;

/*
 * The canvas is drawn at the size it is shown, times devicePixelRatio, in
 * CSS pixels: side by side where it is 600 px wide or more, else the two
 * views one above the other.
 */
function panes_of(width)
{
	if (width >= 600)
		return { height: 300, panes: [{ x: 0, y: 0, w: width / 2, h: 300 }, { x: width / 2, y: 0, w: width / 2, h: 300 }] };
	const h = Math.round(Math.min(300, Math.max(220, width * 0.7)));
	return { height: 2 * h, panes: [{ x: 0, y: 0, w: width, h }, { x: 0, y: h, w: width, h }] };
}

/*
 * Labels are placed, never squeezed: each has places to try, in order,
 * and takes the first where its box is inside its pane, below the title,
 * clear of the ring and its lines by GAP, and of the labels before it.
 * Where a label finds no place, the view is drawn smaller and all are
 * tried again; a small enough torus leaves room beside it for any label.
 */
function text_box(ctx, text, x, y, align)
{
	const m = ctx.measureText(text);
	const left = align === 'right' ? x - m.width : align === 'center' ? x - m.width / 2 : x;
	return { text, size: FONT_PX, font: ctx.font, left, right: left + m.width, top: y - m.fontBoundingBoxAscent,
		bottom: y + m.fontBoundingBoxDescent, baseline: y };
}

function overlap(a, b, gap)
{
	return a.left < b.right + gap && b.left < a.right + gap && a.top < b.bottom + gap && b.top < a.bottom + gap;
}

/* The nearest and the farthest distance from (x, y) to a box. */
function distances(box, x, y)
{
	const dx = Math.max(box.left - x, 0, x - box.right), dy = Math.max(box.top - y, 0, y - box.bottom);
	const fx = Math.max(Math.abs(box.left - x), Math.abs(box.right - x));
	const fy = Math.max(Math.abs(box.top - y), Math.abs(box.bottom - y));
	return { near: Math.hypot(dx, dy), far: Math.hypot(fx, fy) };
}

const outside_circle = (x, y, r) => box => distances(box, x, y).near > r + GAP;
const inside_circle = (x, y, r) => box => distances(box, x, y).far < r - GAP;
const clear_of_rect = rect => box => !overlap(box, rect, GAP);

function fits(box, pane, clear, placed)
{
	return box.left >= pane.x + MARGIN && box.right <= pane.x + pane.w - MARGIN &&
		box.top >= pane.y + TITLE && box.bottom <= pane.y + pane.h - MARGIN &&
		clear.every(test => test(box)) && placed.every(other => !overlap(box, other, GAP));
}

/* The labels' boxes, each at the first of its places that fits; null where one fits nowhere. */
function place(ctx, pane, view)
{
	const placed = [];

	for (const { text, places } of view.labels) {
		const box = places.map(([x, y, align]) => text_box(ctx, text, x, y, align))
			.find(candidate => fits(candidate, pane, view.clear, placed));
		if (!box)
			return null;
		placed.push(box);
	}
	return placed;
}

/* The view from above at a scale: the ring, the circle of radius R dashed, and R's arrow. */
function above(pane, scale, radii)
{
	const cx = pane.x + pane.w / 2, cy = pane.y + TITLE + (pane.h - TITLE) / 2;
	const o = radii.outer * scale, i = radii.inner * scale, R = (radii.inner + radii.outer) / 2 * scale;
	const text = 'R = ' + shown_number((radii.inner + radii.outer) / 2);
	const arrow = { left: cx, right: cx + R, top: cy - HEAD, bottom: cy + HEAD };

	return {
		labels: [{ text, places: [[cx, cy - HEAD - GAP - 5, 'center'], [cx + o + GAP + 2, cy + 5, 'left'],
			[cx, cy + o + GAP + FONT_PX + 2, 'center'], [cx, cy - o - GAP - 6, 'center']] }],
		clear: [box => outside_circle(cx, cy, o)(box) || inside_circle(cx, cy, i)(box), clear_of_rect(arrow)],
		draw(ctx) {
			ctx.fillStyle = RING;
			ctx.strokeStyle = RING_EDGE;
			ctx.beginPath();
			ctx.arc(cx, cy, o, 0, 2 * Math.PI);
			ctx.arc(cx, cy, i, 0, 2 * Math.PI, true);
			ctx.fill('evenodd');
			circle(ctx, cx, cy, o);
			ctx.stroke();
			circle(ctx, cx, cy, i);
			ctx.stroke();
			ctx.setLineDash([4, 4]);
			ctx.strokeStyle = INK;
			circle(ctx, cx, cy, R);
			ctx.stroke();
			ctx.setLineDash([]);
			arrow_line(ctx, cx, cy, cx + R, cy);
		},
	};
}

/* The section through the axis at a scale: the axis, the two discs, and the arrows of R and r. */
function section(pane, scale, radii)
{
	const R = (radii.inner + radii.outer) / 2 * scale, r = (radii.outer - radii.inner) / 2 * scale;
	const cx = pane.x + pane.w / 2, cy = pane.y + TITLE + (pane.h - TITLE) / 2 - FONT_PX;
	const under = cy + r + 12;	/* R's arrow, under the discs */
	const axis = { left: cx, right: cx, top: cy - r - 16, bottom: under + 8 };
	const R_arrow = { left: cx, right: cx + R, top: under - HEAD, bottom: under + HEAD };
	const r_arrow = { left: cx + R - HEAD, right: cx + R + HEAD, top: cy - r, bottom: cy };
	const below = under + HEAD + GAP + FONT_PX;

	return {
		labels: [
			{ text: 'R = ' + shown_number((radii.inner + radii.outer) / 2),
				places: [[cx + 4, below, 'left'], [cx + R, below, 'right'], [cx - 4, below, 'right']] },
			{ text: 'r = ' + shown_number((radii.outer - radii.inner) / 2),
				places: [[cx + R + r + GAP + 4, cy + 5, 'left'], [cx + R, cy - r - GAP - 6, 'center'],
					[cx + R + r + GAP + 4, cy - r - 2, 'left']] },
		],
		clear: [outside_circle(cx - R, cy, r), outside_circle(cx + R, cy, r),
			clear_of_rect(axis), clear_of_rect(R_arrow), clear_of_rect(r_arrow)],
		draw(ctx) {
			ctx.setLineDash([4, 4]);
			ctx.strokeStyle = FAINT;
			ctx.beginPath();
			ctx.moveTo(cx, axis.top);
			ctx.lineTo(cx, axis.bottom);
			ctx.stroke();
			ctx.setLineDash([]);
			for (const x of [cx - R, cx + R]) {
				ctx.fillStyle = RING;
				ctx.strokeStyle = RING_EDGE;
				circle(ctx, x, cy, r);
				ctx.fill();
				ctx.stroke();
			}
			arrow_line(ctx, cx, under, cx + R, under);
			arrow_line(ctx, cx + R, cy, cx + R, cy - r);
		},
	};
}

function circle(ctx, x, y, r)
{
	ctx.beginPath();
	ctx.arc(x, y, r, 0, 2 * Math.PI);
}

function arrow_line(ctx, x0, y0, x1, y1)
{
	const angle = Math.atan2(y1 - y0, x1 - x0);

	ctx.strokeStyle = INK;
	ctx.fillStyle = INK;
	ctx.beginPath();
	ctx.moveTo(x0, y0);
	ctx.lineTo(x1, y1);
	ctx.stroke();
	ctx.beginPath();
	ctx.moveTo(x1, y1);
	ctx.lineTo(x1 - HEAD * Math.cos(angle - 0.4), y1 - HEAD * Math.sin(angle - 0.4));
	ctx.lineTo(x1 - HEAD * Math.cos(angle + 0.4), y1 - HEAD * Math.sin(angle + 0.4));
	ctx.closePath();
	ctx.fill();
}

/* A view drawn as large as its labels leave room for. */
function draw_view(ctx, pane, make, radii, boxes)
{
	const start = (Math.min(pane.w, pane.h - TITLE) / 2 - MARGIN) / radii.outer;
	let view = null, placed = null;

	for (let tries = 0, scale = start; tries < 30 && !placed; tries++, scale *= 0.88) {
		view = make(pane, scale, radii);
		placed = place(ctx, pane, view);
	}
	view.draw(ctx);
	ctx.fillStyle = INK;
	for (const box of placed || []) {
		ctx.fillText(box.text, box.left, box.baseline);
		boxes.push(box);
	}
}

function draw(radii)
{
	const width = preview.clientWidth, { height, panes } = panes_of(width);
	const ratio = window.devicePixelRatio || 1;

	preview.style.height = height + preview.offsetHeight - preview.clientHeight + 'px';
	preview.width = Math.round(width * ratio);
	preview.height = Math.round(height * ratio);
	const ctx = preview.getContext('2d');
	ctx.setTransform(preview.width / width, 0, 0, preview.height / height, 0, 0);
	ctx.fillStyle = PAPER;
	ctx.fillRect(0, 0, width, height);
	ctx.font = FONT_PX + 'px system-ui, sans-serif';
	ctx.textAlign = 'left';
	ctx.textBaseline = 'alphabetic';
	ctx.lineWidth = 1;

	const boxes = [];
	['Seen from above', 'In section, through the axis'].forEach((title, i) => {
		const box = text_box(ctx, title, panes[i].x + 12, panes[i].y + 20, 'left');
		ctx.fillStyle = INK;
		ctx.fillText(title, box.left, box.baseline);
		boxes.push(box);
	});
	ctx.strokeStyle = DIVIDER;
	ctx.beginPath();
	if (panes[1].x > 0) {
		ctx.moveTo(panes[1].x, 8);
		ctx.lineTo(panes[1].x, height - 8);
	} else {
		ctx.moveTo(8, panes[1].y);
		ctx.lineTo(width - 8, panes[1].y);
	}
	ctx.stroke();

	if (radii) {
		draw_view(ctx, panes[0], above, radii, boxes);
		draw_view(ctx, panes[1], section, radii, boxes);
		preview.setAttribute('aria-label', 'A torus of inner radius ' + shown_number(radii.inner) + ' and outer radius ' +
			shown_number(radii.outer) + ', seen from above and in section through its axis, with ' +
			boxes.slice(2).map(box => box.text).join(' and '));
	} else {
		preview.setAttribute('aria-label', 'No torus: these radii make none, so the two views are empty');
	}
	/* for the tests: each text's box in CSS pixels of the canvas, and its font size */
	preview.dataset.labels = JSON.stringify(boxes.map(({ text, size, font, left, right, top, bottom }) =>
		({ text, size, font, left, right, top, bottom })));
}

for (const input of [inner, outer, file_name])
	input.addEventListener('input', update);
new ResizeObserver(() => runner && draw(shown_picture)).observe(element('picture'));

start_qdl(create_qdl).then(started => {
	runner = started;
	update();
}, error => {
	status.textContent = 'The tool could not be started: ' + error;
});
})();
