/*
 * What the tests of the web page and of its module share: the cases (the
 * end-to-end tables' arguments, and random radii), the native tool's run
 * of each in an empty directory, what differs between a run of the page's
 * tool and the native one, and how a browser types into the page.
 */
'use strict';

const child_process = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

/* The page's shell refuses an argument as execve does; this is what it prints then. */
const SHELL_REFUSAL = 'qdl: Argument list too long\n';
const SHELL_REFUSAL_STATUS = 126;

/* Options as --name value pairs: each of required, and any of optional. */
function options(argv, required, optional = [])
{
	const given = {};

	for (let i = 0; i < argv.length; i += 2) {
		const name = argv[i].replace(/^--/, '');
		if (![...required, ...optional].includes(name) || i + 1 >= argv.length)
			throw new Error('usage: --' + required.join(' VALUE --') + ' VALUE' +
				optional.map(name => ' [--' + name + ' VALUE]').join(''));
		given[name] = argv[i + 1];
	}
	for (const name of required) {
		if (!(name in given))
			throw new Error('no --' + name);
	}
	return given;
}

/* The end-to-end tables' rows, {name, args}, as tests/end_to_end_args prints them. */
function table_rows(printer)
{
	return JSON.parse(child_process.execFileSync(printer, { maxBuffer: 64 << 20 }));
}

/* Each row's radii as the page takes them: with its own file name where it gives one, else ring.inc. */
function table_page_cases(rows)
{
	const seen = new Set(), cases = [];

	for (const row of rows) {
		if (row.args.length < 2)
			continue;
		const args = [row.args[0], row.args[1], row.args.length === 3 ? row.args[2] : 'ring.inc'];
		const key = JSON.stringify(args);
		if (!seen.has(key)) {
			seen.add(key);
			cases.push({ name: row.name, args });
		}
	}
	return cases;
}

/* mulberry32: a small seeded generator, so that a failing case can be made again (QDL_WEB_SEED). */
function random_source(seed)
{
	let state = seed >>> 0;

	return function () {
		state = (state + 0x6d2b79f5) >>> 0;
		let t = state;
		t = Math.imul(t ^ (t >>> 15), t | 1);
		t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
		return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
	};
}

/* Words a user may type or paste where a number belongs, and texts at the edges of the double range. */
const ODD_RADII = ['inf', '-inf', 'Infinity', 'nan', '-nan', 'NaN', 'nan(1)', '0x10', '0x1p3', '', ' ', '.',
	'-', '+', 'e5', '1e', '1e+', '\u0661', '1,5', '\u00bd', '<b>1</b>', "1'; rm -rf ~", '$(echo 1)', '`1`',
	'1e400', '1e-400', '4.9e-324', '2.2250738585072014e-308', '1.7976931348623157e308', '1e160', '1e77',
	'\u00a01', '\t2', '1e+0000000000000000000001', '0.' + '0'.repeat(400) + '1e401', '1'.repeat(900)];

function random_radius(next)
{
	const pick = list => list[Math.floor(next() * list.length)];

	if (next() < 0.12)
		return pick(ODD_RADII);
	const count = 1 + Math.floor(next() * 20);
	let digits = '';
	for (let i = 0; i < count; i++)
		digits += Math.floor(next() * 10);
	const point = Math.floor(next() * (count + 1));
	let text = digits.slice(0, point) + (point < count || next() < 0.3 ? '.' : '') + digits.slice(point);
	if (next() < 0.3) {
		const wide = next() < 0.1;
		const e = Math.floor(next() * (wide ? 700 : 12)) - (wide ? 350 : 6);
		text += pick(['e', 'E']) + (e >= 0 && next() < 0.5 ? '+' : '') + e;
	}
	if (next() < 0.1)
		text = pick(['-', '+']) + text;
	if (next() < 0.05)
		text = pick([' ', '  ', '\t']) + text;
	if (next() < 0.05)
		text += pick(['xyz', 'e', 'e+', '.', ',5', ' 1', 'f']);
	return text;
}

/*
 * Random pairs of radii, most of them in order, so that most runs write
 * their file.  The order is judged by JavaScript's parseFloat, which only
 * steers the mix; what each run must give is the native tool's.
 */
function random_pairs(count, seed)
{
	const next = random_source(seed), pairs = [];

	while (pairs.length < count) {
		let a = random_radius(next), b = random_radius(next);
		if (next() < 0.8 && parseFloat(a) > parseFloat(b))
			[a, b] = [b, a];
		pairs.push([a, b]);
	}
	return pairs;
}

function seed_of_the_run()
{
	return process.env.QDL_WEB_SEED ? Number(process.env.QDL_WEB_SEED) : 26;
}

/* Every regular file under dir, by its path below dir, dot files included. */
function files_under(dir, below = '')
{
	const files = [];

	for (const name of fs.readdirSync(path.join(dir, below)).sort()) {
		const relative = path.join(below, name);
		const stat = fs.lstatSync(path.join(dir, relative));
		if (stat.isDirectory())
			files.push(...files_under(dir, relative));
		else if (stat.isFile())
			files.push({ path: relative, bytes: fs.readFileSync(path.join(dir, relative)) });
	}
	return files;
}

/*
 * Whether the native tool runs args only with a /dev of its own: where one
 * of them is a path from the root (/dev/stdout, /dev/full), which a wrong
 * tool run as root would otherwise meet on the machine itself.
 */
function needs_own_devices(args)
{
	return args.some(word => word.startsWith('/'));
}

/* The cases whose native runs can be made here: all of them as root; else those of needs_own_devices skip. */
function runnable_here(cases, what)
{
	const kept = process.getuid() === 0 ? cases : cases.filter(c => !needs_own_devices(c.args));

	if (kept.length < cases.length)
		console.log('skipped: ' + (cases.length - kept.length) + ' ' + what + ' that name a path from the root, ' +
			'whose native runs need a /dev of their own: a mount namespace and device nodes, which only root can make');
	return kept;
}

/*
 * The native tool's run, in an empty directory of its own: its status,
 * standard output and error, and the files it left there.  The page's
 * tool writes both streams to the page, as into pipes, so here they go
 * into real pipes (a shell's, to cat: node's own are sockets), and a name
 * that leads to standard output (/dev/stdout) is a pipe as well.  A
 * program that execve refuses (an argument over 128 KiB) is given what the
 * page's shell gives.
 *
 * Where needs_own_devices, the run sees a /dev of its own, on a tmpfs in
 * a mount namespace of its own (which needs root): null, zero and full,
 * made by mknod, and the standard streams' links, so that a name in /dev
 * reaches none of the machine's devices; and there the root file system
 * is read-only, but for the run's scratch directory, so that a name such
 * as /ring.inc/ can make nothing of the machine's either.
 */
const PIPED = '{ { "$@" 3>&-; echo $? >"$0/status"; } 2>&1 >&3 3>&- | cat >"$0/err"; } 3>&1 | cat >"$0/out"';
const OWN_DEVICES = 'mount --bind "$0" "$0" && mount -t tmpfs -o mode=0755 qdl-dev /dev && cd /dev && ' +
	'mknod -m 0666 null c 1 3 && mknod -m 0666 zero c 1 5 && mknod -m 0666 full c 1 7 && ' +
	'ln -s /proc/self/fd/1 stdout && ln -s /proc/self/fd/2 stderr && mount -o remount,bind,ro / && ' +
	'cd "$0/run" && ' + PIPED;

function native_run(tool, args)
{
	const own_devices = needs_own_devices(args);
	const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'qdl-web-'));
	const dir = path.join(scratch, 'run');
	const words = own_devices ? ['unshare', '-m', 'sh', '-c', OWN_DEVICES] : ['sh', '-c', PIPED];

	fs.mkdirSync(dir);
	try {
		const run = child_process.spawnSync(words[0], [...words.slice(1), scratch, tool, ...args],
			{ cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] });
		if (run.error && run.error.code === 'E2BIG')
			return { status: SHELL_REFUSAL_STATUS, stdout: Buffer.alloc(0), stderr: Buffer.from(SHELL_REFUSAL),
				files: [] };
		if (run.error || !fs.existsSync(path.join(scratch, 'status')))
			throw new Error('the native run failed: ' + (run.error || run.stderr.toString()));
		const read = name => fs.readFileSync(path.join(scratch, name));
		return { status: Number(read('status')), stdout: read('out'), stderr: read('err'), files: files_under(dir) };
	} finally {
		fs.rmSync(scratch, { recursive: true, force: true });
	}
}

/* A run's file paths, made relative to its own directory (/runN/ for the module). */
function relative_files(files, dir)
{
	return files.map(file => ({
		path: file.path.startsWith(dir + '/') ? file.path.slice(dir.length + 1) : file.path,
		bytes: Buffer.from(file.bytes),
	}));
}

function quoted(bytes, room = 160)
{
	const text = JSON.stringify(Buffer.from(bytes).toString());
	return text.length > room ? text.slice(0, room) + '...' : text;
}

/* What differs between two runs, {status, stdout, stderr, files}, in words; empty where nothing does. */
function differences(expected, got)
{
	const found = [];

	if (got.status !== expected.status)
		found.push('status ' + got.status + ', not ' + expected.status + (got.trap ? ' (' + got.trap + ')' : ''));
	for (const stream of ['stdout', 'stderr']) {
		if (!Buffer.from(got[stream]).equals(Buffer.from(expected[stream])))
			found.push(stream + ' ' + quoted(got[stream]) + ', not ' + quoted(expected[stream]));
	}
	const names = files => JSON.stringify(files.map(file => file.path));
	if (names(got.files) !== names(expected.files)) {
		found.push('files ' + names(got.files) + ', not ' + names(expected.files));
	} else {
		expected.files.forEach((file, i) => {
			if (!Buffer.from(got.files[i].bytes).equals(file.bytes))
				found.push(file.path + ' ' + quoted(got.files[i].bytes) + ', not ' + quoted(file.bytes));
		});
	}
	return found;
}

/* Short words for a case in a report: long arguments cut. */
function shown_args(args)
{
	return JSON.stringify(args.map(word => word.length > 40 ? word.slice(0, 20) + '...(' + word.length + ')' : word));
}

/* What headless Chromium needs here; playwright passes --no-sandbox itself. */
const CHROMIUM_FLAGS = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
	'--disable-component-update', '--disable-sync'];

/* Types the three words into the page's inputs, and waits until it shows the run of exactly those. */
async function enter(page, args)
{
	await page.fill('#inner', args[0]);
	await page.fill('#outer', args[1]);
	await page.fill('#file-name', args[2]);
	await page.waitForFunction(expected => document.getElementById('declaration').dataset.args === expected,
		JSON.stringify(args));
}

/* A tally of checks, printed as the shell tests print theirs. */
function checks()
{
	let failures = 0;

	return {
		ok: message => console.log('ok   ' + message),
		fail: message => {
			failures++;
			console.log('FAIL ' + message);
		},
		check(condition, message, why = '') {
			if (condition)
				this.ok(message);
			else
				this.fail(message + (why ? ': ' + why : ''));
			return condition;
		},
		failures: () => failures,
	};
}

module.exports = {
	CHROMIUM_FLAGS, enter, SHELL_REFUSAL, SHELL_REFUSAL_STATUS, options, table_rows, table_page_cases, random_pairs, seed_of_the_run,
	runnable_here, native_run, relative_files, differences, shown_args, checks,
};
