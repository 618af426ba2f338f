/*
 * The page: every change of an input runs the tool once more, as
 * `qdl inner outer file-name`, with the three inputs as they stand, and
 * shows what it did: the file it wrote (offered for download under its
 * name), or else what it printed.  The inputs are never read here; the
 * picture takes its numbers from the header of a file the tool wrote.
 * Runs are made one after another, and only the latest one is shown; an
 * input event that leaves the three as they were asks for no run, so that
 * the file offered is not replaced, nor its link revoked, by a run of the
 * same words.
 */
(function () {
'use strict';

const inner = document.getElementById('inner');
const outer = document.getElementById('outer');
const file_name = document.getElementById('file-name');
const declaration = document.getElementById('declaration');
const download = document.getElementById('download');
const status = document.getElementById('status');
const preview = document.getElementById('preview');

const decoder = new TextDecoder();
let runner = null;
let queue = Promise.resolve();
let latest = 0;
let asked = null;	/* the words of the latest run asked for */
let download_url = null;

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

/* A word as a shell would need it typed. */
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

/* The four radii of a written file's header, each as the tool wrote it. */
function header_radii(text)
{
	const radii = {};

	for (const name of ['Major', 'Minor', 'Outer', 'Inner']) {
		const found = text.match(new RegExp('^//\\s+' + name + ' radius: (\\S+)$', 'm'));
		if (!found)
			return null;
		radii[name.toLowerCase()] = { text: found[1], value: parseFloat(found[1]) };
	}
	return radii;
}

function show_file(file)
{
	if (download_url)
		URL.revokeObjectURL(download_url);
	download_url = null;
	if (!file) {
		download.hidden = true;
		download.removeAttribute('href');
		download.removeAttribute('download');
		return;
	}
	const name = base_name(file.path);
	download_url = URL.createObjectURL(new Blob([file.bytes], { type: 'application/octet-stream' }));
	download.href = download_url;
	download.download = name;
	download.textContent = 'Download ' + name;
	download.hidden = false;
}

function show(args, result, picture)
{
	const file = result.files.length === 1 ? result.files[0] : null;
	const command = ['qdl', ...args].map(shell_word).join(' ');

	declaration.textContent = file ? text_of(file.bytes) : text_of(result.stdout, result.stderr);
	declaration.dataset.args = JSON.stringify(args);
	if (result.trap)
		status.textContent = command + ': the tool stopped (' + result.trap + ')';
	else
		status.textContent = command + ': exit status ' + result.status;
	show_file(file);
	draw(picture);
	if (!performance.getEntriesByName('qdl-first-run').length)
		performance.mark('qdl-first-run');
}

/*
 * The picture needs the torus's radii: a run that wrote its file has them
 * in its header; otherwise the same radii are given to a run that writes
 * the default file in a directory of its own.
 */
async function picture_of(args, result)
{
	if (result.files.length === 1)
		return { radii: header_radii(text_of(result.files[0].bytes)), message: '' };
	const plain = await runner.run(args.slice(0, 2));
	if (plain.files.length === 1)
		return { radii: header_radii(text_of(plain.files[0].bytes)), message: '' };
	return { radii: null, message: text_of(plain.stdout, plain.stderr).split('\n')[0] };
}

function update()
{
	const args = [inner.value, outer.value, file_name.value];
	const words = JSON.stringify(args);

	if (!runner || words === asked)
		return;
	asked = words;
	const ticket = ++latest;
	queue = queue.then(async () => {
		if (ticket !== latest)
			return;
		const result = await runner.run(args);
		const picture = await picture_of(args, result);
		show(args, result, picture);
	});
}

/* ---- the picture: seen from above, and in section through the axis ---- */

const INK = '#222', RING = '#e08a3c', RING_EDGE = '#8a4a12', PAPER = '#fff', FAINT = '#888';

function arrow(ctx, x0, y0, x1, y1)
{
	const angle = Math.atan2(y1 - y0, x1 - x0), head = 7;

	ctx.beginPath();
	ctx.moveTo(x0, y0);
	ctx.lineTo(x1, y1);
	ctx.stroke();
	ctx.beginPath();
	ctx.moveTo(x1, y1);
	ctx.lineTo(x1 - head * Math.cos(angle - 0.4), y1 - head * Math.sin(angle - 0.4));
	ctx.lineTo(x1 - head * Math.cos(angle + 0.4), y1 - head * Math.sin(angle + 0.4));
	ctx.closePath();
	ctx.fill();
}

function disc(ctx, x, y, r)
{
	ctx.beginPath();
	ctx.arc(x, y, r, 0, 2 * Math.PI);
}

function label(ctx, text, x, y, room)
{
	ctx.fillStyle = INK;
	ctx.fillText(text, x, y, room);
}

function draw_above(ctx, cx, cy, scale, radii)
{
	const o = radii.outer.value * scale, i = radii.inner.value * scale, R = radii.major.value * scale;

	ctx.fillStyle = RING;
	ctx.strokeStyle = RING_EDGE;
	ctx.beginPath();
	ctx.arc(cx, cy, o, 0, 2 * Math.PI);
	ctx.arc(cx, cy, i, 0, 2 * Math.PI, true);
	ctx.fill('evenodd');
	disc(ctx, cx, cy, o);
	ctx.stroke();
	disc(ctx, cx, cy, i);
	ctx.stroke();

	ctx.setLineDash([4, 4]);
	ctx.strokeStyle = INK;
	disc(ctx, cx, cy, R);
	ctx.stroke();
	ctx.setLineDash([]);
	ctx.fillStyle = INK;
	arrow(ctx, cx, cy, cx + R, cy);
	ctx.textAlign = 'right';
	label(ctx, 'R = ' + radii.major.text, cx + R - 4, cy - 8, Math.max(R - 8, 60));
	ctx.textAlign = 'start';
}

function draw_section(ctx, cx, cy, scale, radii)
{
	const R = radii.major.value * scale, r = radii.minor.value * scale;

	ctx.setLineDash([4, 4]);
	ctx.strokeStyle = FAINT;
	ctx.beginPath();
	ctx.moveTo(cx, cy - 120);
	ctx.lineTo(cx, cy + 120);
	ctx.stroke();
	ctx.setLineDash([]);
	for (const x of [cx - R, cx + R]) {
		ctx.fillStyle = RING;
		ctx.strokeStyle = RING_EDGE;
		disc(ctx, x, cy, r);
		ctx.fill();
		ctx.stroke();
	}
	ctx.strokeStyle = INK;
	ctx.fillStyle = INK;
	arrow(ctx, cx, cy + r + 14, cx + R, cy + r + 14);
	label(ctx, 'R = ' + radii.major.text, cx + 4, cy + r + 30, Math.max(R, 60));
	arrow(ctx, cx + R, cy, cx + R, cy - r);
	label(ctx, 'r = ' + radii.minor.text, cx + R + r + 8, cy - r / 2 + 5, 150);
}

function draw(picture)
{
	const ctx = preview.getContext('2d');
	const w = preview.width, h = preview.height, half = w / 2;

	ctx.fillStyle = PAPER;
	ctx.fillRect(0, 0, w, h);
	ctx.font = '14px system-ui, sans-serif';
	ctx.lineWidth = 1;
	label(ctx, 'Seen from above', 12, 20, half - 24);
	label(ctx, 'In section, through the axis', half + 12, 20, half - 24);
	ctx.strokeStyle = '#ddd';
	ctx.beginPath();
	ctx.moveTo(half, 8);
	ctx.lineTo(half, h - 8);
	ctx.stroke();

	const radii = picture.radii;
	if (!radii || !(radii.outer.value > 0) || !isFinite(radii.outer.value)) {
		label(ctx, picture.message || 'No torus to draw', 12, h / 2, w - 24);
		return;
	}
	/* the outer circle fills the left half; the section has the same scale */
	const scale = (Math.min(half, h) / 2 - 36) / radii.outer.value;
	draw_above(ctx, half / 2, h / 2 + 10, scale, radii);
	draw_section(ctx, half + half / 2, h / 2, scale, radii);
}

for (const input of [inner, outer, file_name])
	input.addEventListener('input', update);

start_qdl(create_qdl).then(started => {
	runner = started;
	update();
}, error => {
	status.textContent = 'The tool could not be started: ' + error;
});
})();
