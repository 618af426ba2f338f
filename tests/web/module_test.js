/*
 * The page's tool without the page: the module built by emscripten and
 * its glue (web/qdl-run.js) under node, one module for every run as in
 * the page, against the native tool run in an empty directory:
 *  - every row of the end-to-end tables, with its own arguments, and the
 *    page's three-argument runs of the tables' radii and of random ones;
 *  - odd file names, and the devices null, zero and full;
 *  - the same runs again in the opposite order, in the same module, so
 *    that a run that depends on what ran before it shows;
 *  - a hundred-kilobyte radius, sixty times in a row (what callMain leaves
 *    on the stack would overrun it);
 *  - no entry left in the file system after the runs;
 *  - arguments at execve's limit, one byte either side;
 *  - a run that traps: the next one gets a module of its own.
 * Usage: node module_test.js --module qdl.js --glue web/qdl-run.js
 *   --tool build/qdl --rows build/tests/end_to_end_args
 * QDL_WEB_SEED chooses the random radii.
 */
'use strict';

const path = require('path');
const reference = require('./reference.js');

const RANDOM_PAIRS = 400;
const REPEATS = 60;
const ARGUMENT_ROOM = 131072;	/* Linux's MAX_ARG_STRLEN: an argument's bytes with its terminator */

const given = reference.options(process.argv.slice(2), ['module', 'glue', 'tool', 'rows']);
given.tool = path.resolve(given.tool);
const create_qdl = require(path.resolve(given.module));
const { start_qdl } = require(path.resolve(given.glue));
const checks = reference.checks();

/* The last run's directory, which the glue names /runN, N counting the runs. */
function run_dir(result)
{
	return result.files.length ? result.files[0].path.replace(/^(\/run[0-9]+)\/.*$/, '$1') : '';
}

async function compare(runner, cases)
{
	const differing = [];

	for (const { name, args } of cases) {
		const got = await runner.run(args);
		got.files = reference.relative_files(got.files, run_dir(got));
		const found = reference.differences(reference.native_run(given.tool, args), got);
		if (found.length)
			differing.push(name + ' ' + reference.shown_args(args) + ': ' + found.join('; '));
	}
	return differing;
}

function report(differing, count, what)
{
	checks.check(differing.length === 0, count + ' ' + what + ' give the native tool\'s bytes',
		differing.length + ' differ:\n    ' + differing.slice(0, 20).join('\n    '));
}

/* Every entry of the module's file system, /proc's left out, with its kind. */
function tree(FS, dir = '/')
{
	const entries = [];

	for (const name of FS.readdir(dir).sort()) {
		const path = (dir === '/' ? '' : dir) + '/' + name;
		if (name === '.' || name === '..' || path === '/proc')
			continue;
		const mode = FS.lstat(path).mode;
		entries.push(path + ' ' + mode.toString(8));
		if (FS.isDir(mode))
			entries.push(...tree(FS, path));
	}
	return entries;
}

/*
 * File names a user may type: at the length a name may have (255 bytes,
 * counted in UTF-8), the length beyond which its temporary beside it
 * cannot be named, paths (where a final slash, "." or ".." must follow a
 * directory), devices, and words a shell would take apart.
 */
const ODD_NAMES = ['n'.repeat(255), 'n'.repeat(256), '\u00e9'.repeat(127) + 'n', '\u00e9'.repeat(128), 'n'.repeat(240),
	'', '.', '..', '/', 'ring.inc/', '/ring.inc/', 'ring.inc/.', 'missing/ring.inc', 'missing/../ring.inc', './ring.inc',
	'././ring.inc', 'ring.inc/..', '/dev/stdout', '/dev/stderr', '-', '--', 'ring inc',
	'<script>.inc', 'CON', 'ring.inc\\', '\u00e9.inc', '*', '?', '~', '$HOME', ';', '|', '.ring.inc', 'ring.inc~'];
const name_cases = ODD_NAMES.map(name => ({ name: 'name ' + JSON.stringify(name.slice(0, 20)), args: ['1', '3', name] }));
/* the devices, against a native run that has its own */
const device_cases = ['/dev/null', '/dev/zero', '/dev/full'].map(name =>
	({ name: 'device ' + name, args: ['1', '3', name] }));

async function main()
{
	const seed = reference.seed_of_the_run();
	const table_rows = reference.table_rows(given.rows);
	const rows = reference.runnable_here(table_rows, 'rows of the end-to-end tables');
	const random = reference.random_pairs(RANDOM_PAIRS, seed).map((pair, i) =>
		({ name: 'random ' + i, args: [...pair, 'ring.inc'] }));
	const page_cases = reference.runnable_here([...reference.table_page_cases(table_rows), ...random], 'page runs');
	const names = reference.runnable_here(name_cases, 'runs with odd file names');
	const devices = reference.runnable_here(device_cases, 'runs into devices');
	console.log('random radii from QDL_WEB_SEED=' + seed);

	const runner = await start_qdl(create_qdl);
	const fresh = tree((await start_qdl(create_qdl)).module().FS);

	report(await compare(runner, rows), rows.length, 'rows of the end-to-end tables, each with its arguments,');
	report(await compare(runner, page_cases), page_cases.length,
		'page runs (the tables\' radii and ' + RANDOM_PAIRS + ' random pairs, with a file name)');
	report(await compare(runner, names), names.length, 'runs with odd file names');
	if (devices.length)
		report(await compare(runner, devices), devices.length, 'runs into devices');
	const everything = [...rows, ...page_cases].reverse();
	report(await compare(runner, everything), everything.length, 'runs again, in the opposite order, in the same module,');

	const long_row = rows.find(row => row.args.some(word => word.length > 50000));
	report(await compare(runner, Array(REPEATS).fill(long_row)), REPEATS,
		'runs in a row of ' + long_row.name + ' (' + reference.shown_args(long_row.args) + ')');

	const left = tree(runner.module().FS);
	checks.check(JSON.stringify(left) === JSON.stringify(fresh), 'the runs leave the file system as they found it',
		'it holds ' + left.filter(entry => !fresh.includes(entry)).join(', '));

	/* a radius that stops at its first x: 1 */
	const at_the_limit = [{ name: 'the longest argument', args: ['1' + 'x'.repeat(ARGUMENT_ROOM - 2), '3', 'ring.inc'] },
		{ name: 'one byte over', args: ['1' + 'x'.repeat(ARGUMENT_ROOM - 1), '3', 'ring.inc'] }];
	report(await compare(runner, at_the_limit), 2, 'runs at execve\'s limit on an argument, and one byte over it,');
	const over = await runner.run(at_the_limit[1].args);
	checks.check(Buffer.from(over.stderr).toString() === reference.SHELL_REFUSAL, 'an argument over the limit is refused',
		reference.differences({ status: 0, stdout: [], stderr: [], files: [] }, over).join('; '));

	/* a module whose first run traps, as a wasm fault would */
	let made = 0;
	const trapping = await start_qdl(async settings => {
		const module = await create_qdl(settings);
		const call = module.callMain;
		if (made++ === 0)
			module.callMain = () => { throw new WebAssembly.RuntimeError('unreachable'); };
		else
			module.callMain = call;
		return module;
	});
	const trapped = await trapping.run(['1', '3', 'ring.inc']);
	checks.check(trapped.status === null && /unreachable/.test(trapped.trap), 'a run that traps says so',
		JSON.stringify({ status: trapped.status, trap: trapped.trap }));
	const after = await trapping.run(['1', '3', 'ring.inc']);
	after.files = reference.relative_files(after.files, run_dir(after));
	const found = reference.differences(reference.native_run(given.tool, ['1', '3', 'ring.inc']), after);
	checks.check(made === 2 && found.length === 0, 'the run after a trap has a new module, and the native tool\'s bytes',
		made + ' modules made; ' + found.join('; '));
}

main().then(() => {
	console.log(checks.failures() ? checks.failures() + ' checks failed' : 'the module gives the native tool\'s bytes');
	process.exitCode = checks.failures() ? 1 : 0;
}, error => {
	console.log('FAIL ' + (error.stack || error) + (error.errno !== undefined ? ' (errno ' + error.errno + ')' : ''));
	process.exitCode = 1;
});
