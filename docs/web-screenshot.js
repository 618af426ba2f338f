/*
 * Takes the README's picture of the web page (docs/web-page.png): the page
 * opened from its folder in Debian's Chromium, with the radii 1 and 3 and
 * the file name ring.inc, down to the end of the text the tool wrote.
 * Usage: node docs/web-screenshot.js build-web/qdl-1.2-web docs/web-page.png
 *   (Debian's chromium; playwright-core from npm ci --prefix tests/web)
 */
'use strict';

const path = require('path');
const url = require('url');
const { chromium } = require('../tests/web/node_modules/playwright-core');

async function main(folder, output)
{
	const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--disable-gpu', '--no-first-run'] });
	const page = await browser.newPage({ viewport: { width: 860, height: 900 }, colorScheme: 'light' });

	await page.goto(url.pathToFileURL(path.resolve(folder, 'index.html')).href);
	await page.waitForFunction(() => document.getElementById('declaration').dataset.args === '["1","3","ring.inc"]');
	const bottom = await page.evaluate(() => document.getElementById('declaration').getBoundingClientRect().bottom);
	await page.screenshot({ path: output, fullPage: true, clip: { x: 0, y: 0, width: 860, height: Math.ceil(bottom) + 16 } });
	await browser.close();
}

main(process.argv[2], process.argv[3]).catch(error => {
	console.log(error.stack || error);
	process.exitCode = 1;
});
