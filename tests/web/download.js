/*
 * Saves the file that the web page offers, as its user does: opens the
 * page at URL in Chromium, types the radii and the file name into its
 * inputs, clicks the download link (LINK, #download unless given: the
 * POV-Ray 3.7 copy's is #download37), and saves the download into DIR
 * under the name the browser gives it.
 * Usage: node download.js URL INNER OUTER NAME DIR CHROMIUM [LINK]
 */
'use strict';

const path = require('path');
const { chromium } = require('playwright-core');
const reference = require('./reference.js');

async function main(address, inner, outer, name, dir, executable, link = '#download')
{
	const browser = await chromium.launch({ executablePath: executable, args: reference.CHROMIUM_FLAGS });
	try {
		const page = await (await browser.newContext({ acceptDownloads: true })).newPage();
		await page.goto(address);
		await reference.enter(page, [inner, outer, name]);
		const [download] = await Promise.all([page.waitForEvent('download'), page.click(link)]);
		const saved = path.join(dir, download.suggestedFilename());
		await download.saveAs(saved);
		console.log('saved ' + saved);
	} finally {
		await browser.close();
	}
}

if (process.argv.length !== 8 && process.argv.length !== 9) {
	console.log('usage: node download.js URL INNER OUTER NAME DIR CHROMIUM [LINK]');
	process.exitCode = 1;
} else {
	main(...process.argv.slice(2)).catch(error => {
		console.log('FAIL ' + (error.stack || error));
		process.exitCode = 1;
	});
}
