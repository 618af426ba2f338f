/*
 * The tool itself, compiled to WebAssembly, run as a shell runs it: its
 * main is called with the words a shell would pass it (the program's name,
 * then each argument as it stands), standard output and standard error
 * are kept byte for byte, and the file it wrote is read back.
 *
 * One module serves every run, so that nothing is loaded twice, and so
 * nothing of one run may reach the next.  Each run starts in a directory
 * of its own; afterwards every entry it made is removed again, and the
 * stack pointer put back where it was, since callMain leaves the argument
 * strings on the stack (a hundred-kilobyte radius would overrun the
 * stack within fifty runs).  A run that traps ends its module: the next
 * run makes a new one.
 *
 * Usage: start_qdl(create_qdl) gives a promise of a runner, whose
 * run([inner, outer, name]) gives a promise of
 *   { status, stdout, stderr, files: [{ path, bytes }] }
 * with the two streams and the bytes as Uint8Arrays.  Where the run
 * trapped, status is null and trap says how; where an argument was too
 * long to run the tool with, too_long is its index.
 */
(function (exports) {
'use strict';

/*
 * Linux's rules, which emscripten's in-memory file system does not keep:
 *  - an argument has at most 128 KiB with its terminator (MAX_ARG_STRLEN),
 *    or execve refuses it with E2BIG ("Argument list too long");
 *  - a name in a path has at most 255 bytes;
 *  - "." and ".." follow only a directory, and so does a final slash,
 *    where emscripten folds "a/.." away, and drops "/." and a final slash,
 *    before it looks anything up: its system calls and FS.open put each
 *    path through PATH.normalize.  Here that keeps every name, and the
 *    lookup meets each one;
 *  - /dev has full, whose writes fail, and zero, which takes any write.
 */
const ARGUMENT_ROOM = 131072;
const NAME_MAX = 255;
const ENOENT = 44, ENOSPC = 51, ENOTDIR = 54, ENAMETOOLONG = 37;	/* emscripten's numbers */
const SHELL_REFUSAL = 'qdl: Argument list too long\n';
const E2BIG_STATUS = 126;	/* a shell's status for a program it could not run */

/* What the file system holds before any run, which every run leaves as it found it. */
const KEPT_TREES = ['/proc'];

const encoder = new TextEncoder();

function utf8_length(text)
{
	return encoder.encode(text).length;
}

/* Throws where a "." or "..", or the final slash, of path does not follow a directory. */
function check_dots(FS, lookup, path)
{
	const names = path.split('/');
	let prefix = path.startsWith('/') ? '/' : FS.cwd();

	names.forEach((name, i) => {
		const final_slash = name === '' && i === names.length - 1 && i > 0;
		if (name === '.' || name === '..' || final_slash) {
			let node;
			try {
				node = lookup.call(FS, prefix, { follow: true }).node;
			} catch (e) {
				throw new FS.ErrnoError(ENOENT);
			}
			if (!FS.isDir(node.mode))
				throw new FS.ErrnoError(ENOTDIR);
		}
		if (name === '..')
			prefix = prefix.replace(/\/[^/]*$/, '') || '/';
		else if (name !== '' && name !== '.')
			prefix = (prefix === '/' ? '' : prefix) + '/' + name;
	});
}

function keep_linux_paths(module)
{
	const FS = module.FS, lookup = FS.lookupPath;

	module.PATH.normalize = path => path.replace(/\/+/g, '/') || '.';
	FS.lookupPath = function (path, options = {}) {
		if (path.split('/').some(name => utf8_length(name) > NAME_MAX))
			throw new FS.ErrnoError(ENAMETOOLONG);
		check_dots(FS, lookup, path);
		return lookup.call(FS, path, options);
	};
	FS.createDevice('/dev', 'full', () => 0, () => { throw new FS.ErrnoError(ENOSPC); });
	FS.createDevice('/dev', 'zero', () => 0, () => {});
}

/* Every path under dir, /proc's own entries left out, as a Set. */
function list_tree(FS, dir, paths)
{
	for (const name of FS.readdir(dir)) {
		if (name === '.' || name === '..')
			continue;
		const path = (dir === '/' ? '' : dir) + '/' + name;
		if (KEPT_TREES.includes(path))
			continue;
		paths.add(path);
		if (FS.isDir(FS.lstat(path).mode))
			list_tree(FS, path, paths);
	}
	return paths;
}

async function make_module(create_qdl, streams)
{
	const module = await create_qdl({
		thisProgram: 'qdl',
		noInitialRun: true,
		stdin: () => null,
		stdout: byte => streams.out.push(byte & 0xff),
		stderr: byte => streams.err.push(byte & 0xff),
		print: () => {},
		printErr: () => {},
	});

	keep_linux_paths(module);
	return { module, before: list_tree(module.FS, '/', new Set()), runs: 0, dead: false };
}

/* Reads back the regular files the run made, then removes all it made, deepest first. */
function clear_run(FS, before)
{
	const made = [...list_tree(FS, '/', new Set())].filter(path => !before.has(path));
	const files = [];

	for (const path of made) {
		if (FS.isFile(FS.lstat(path).mode))
			files.push({ path, bytes: FS.readFile(path) });
	}
	for (const path of made.reverse()) {
		if (FS.isDir(FS.lstat(path).mode))
			FS.rmdir(path);
		else
			FS.unlink(path);
	}
	return files;
}

async function start_qdl(create_qdl)
{
	const streams = { out: [], err: [] };
	let current = await make_module(create_qdl, streams);

	async function run(args)
	{
		const too_long = args.findIndex(word => utf8_length(word) >= ARGUMENT_ROOM);
		if (too_long >= 0)
			return { status: E2BIG_STATUS, stdout: new Uint8Array(0),
				stderr: encoder.encode(SHELL_REFUSAL), files: [], too_long };
		if (current.dead)
			current = await make_module(create_qdl, streams);

		const { module, before } = current;
		const FS = module.FS;
		const dir = '/run' + ++current.runs;
		const stack = module.stackSave();
		let status = null, trap = null;

		streams.out = [];
		streams.err = [];
		FS.mkdir(dir);
		FS.chdir(dir);
		try {
			status = module.callMain(args);
		} catch (e) {
			trap = String(e);
			current.dead = true;
		}
		module.stackRestore(stack);
		FS.chdir('/');
		const files = clear_run(FS, before);
		const result = { status, stdout: Uint8Array.from(streams.out), stderr: Uint8Array.from(streams.err), files };
		if (trap !== null)
			result.trap = trap;
		return result;
	}

	return { run, module: () => current.module };
}

exports.start_qdl = start_qdl;
})(typeof module === 'object' ? module.exports : globalThis);
