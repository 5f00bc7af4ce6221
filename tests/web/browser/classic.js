// Drives Debian's Chromium through playwright-core against a running
// processor through the classic frames: the menu opened down to the Normal
// Output page, a choice changed in its settings frame, and the value read
// back in the modern page of another session; nothing the frames ask for
// fails.
//
// Usage: node classic.js BASE_URL ARTIFACT_DIR WORK_DIR
// Prints one "STEP <name> <detail>" line per step and "DONE" at the end;
// exits non-zero with "FAIL <why>" on the first step that does not hold.
'use strict';

const path = require('path');
const { step, fail, sleep, run } = require('./steps');

const [base, artifacts] = process.argv.slice(2);


async function frameNamed(page, name, limit) {
    const until = Date.now() + limit;
    while (Date.now() < until) {
        const f = page.frame({ name });
        if (f) {
            return f;
        }
        await sleep(50);
    }
    fail('no frame ' + name);
}

/// Clicks the left menu's entry `text` and waits for the right frame's page.
async function openFromMenu(page, text) {
    const left = await frameNamed(page, 'left', 5000);
    const right = await frameNamed(page, 'right', 5000);
    const link = left.locator('a', { hasText: text }).first();
    await link.waitFor({ timeout: 10000 });
    await Promise.all([right.waitForNavigation({ timeout: 10000 }), link.click()]);
    await left.waitForLoadState();
}

run(async (browser) => {
    const page = await (await browser.newContext()).newPage();
    // Every frame and file the frames ask for is served.
    const problems = [];
    page.on('console', (m) => { if (m.type() === 'error') problems.push('console: ' + m.text()); });
    // A request of the settings frame in flight when the run reloads the
    // frame is cancelled by the reload: the browser's doing, not the server's.
    let reloading = false;
    page.on('requestfailed', (r) => {
        const why = r.failure() ? r.failure().errorText : '';
        if (!(reloading && why === 'net::ERR_ABORTED')) {
            problems.push('failed: ' + r.url() + (why ? ' (' + why + ')' : ''));
        }
    });
    page.on('response', (r) => { if (r.status() >= 400) problems.push(r.status() + ': ' + r.url()); });
    await page.goto(base + '/qk');
    await openFromMenu(page, 'I/O');
    await openFromMenu(page, 'Sound cards');
    await openFromMenu(page, 'Normal Output');
    const left = await frameNamed(page, 'left', 5000);
    step('menu', (await left.locator('a').allTextContents()).map((t) => t.trim()).join('/'));

    const right = await frameNamed(page, 'right', 5000);
    const choice = right.locator('select#slider_3803');
    await choice.waitFor({ timeout: 10000 });
    step('before', await choice.evaluate((e) => e.options[e.selectedIndex].textContent));
    await choice.selectOption({ label: 'Off' });
    await sleep(1000);
    await page.screenshot({ path: path.join(artifacts, 'classic.png'), fullPage: true });

    // The modern page of another session reads the new choice.
    const modern = await (await browser.newContext()).newPage();
    await modern.goto(base + '/#/page/10190');
    const shown = modern.locator('#page tr[data-id="3803"] select');
    const until = Date.now() + 5000;
    let text = '';
    while (Date.now() < until) {
        text = ((await shown.evaluate((e) => e.selectedIndex >= 0 ? e.options[e.selectedIndex].textContent : '',
            { timeout: 5000 })) || '').trim();
        if (text === 'Off') {
            break;
        }
        await sleep(100);
    }
    step('modern', text);

    // And the frame reads it back after a reload: started once the call that
    // asks for it has returned (a reload inside the call ends the context the
    // call waits in), and waited for, so the select read is the new page's.
    reloading = true;
    await Promise.all([right.waitForNavigation({ timeout: 30000 }),
        right.evaluate(() => { setTimeout(() => location.reload(), 0); })]);
    reloading = false;
    await right.locator('select#slider_3803').waitFor({ timeout: 10000 });
    step('reloaded', await right.locator('select#slider_3803').evaluate((e) => e.options[e.selectedIndex].textContent));

    // A page of sliders: each bar lies over its back, as wide as its value.
    await openFromMenu(page, 'Processing');
    await openFromMenu(page, 'AGC');
    const agc = await frameNamed(page, 'right', 5000);
    await agc.locator('img.content-slider-gui-bar').first().waitFor({ state: 'attached', timeout: 10000 });
    step('sliders', await agc.evaluate(() => {
        const wrong = [];
        const bars = document.querySelectorAll('img.content-slider-gui-bar');
        for (const bar of bars) {
            const id = bar.id.slice('sliderbar_'.length);
            const back = document.getElementById('sliderback_' + id).getBoundingClientRect();
            const b = bar.getBoundingClientRect();
            const fraction = Math.max(0, Math.min(1, v[id]));
            if (Math.abs(b.top - back.top) > 0.5 || Math.abs(b.left - back.left) > 0.5 ||
                Math.abs(b.width - fraction * back.width) > 1) {
                wrong.push(id + ' at ' + Math.round(b.left - back.left) + ',' + Math.round(b.top - back.top) +
                    ' ' + Math.round(b.width) + ' of ' + Math.round(back.width) + ' px for ' + fraction.toFixed(2));
            }
        }
        return bars.length + ' sliders, ' + wrong.length + ' off their value' +
            (wrong.length > 0 ? ': ' + wrong.join('; ') : '');
    }));
    // And its group headings each on a line of their own.
    step('headings', await agc.evaluate(() => {
        const boxes = Array.from(document.querySelectorAll('div.hr-separatorheading'))
            .filter((h) => h.textContent.trim() !== '').map((h) => [h.textContent.trim(), h.getBoundingClientRect()]);
        const over = [];
        boxes.forEach(([name, a], i) => boxes.slice(i + 1).forEach(([other, b]) => {
            if (a.left < b.right && b.left < a.right && a.top < b.bottom - 1 && b.top < a.bottom - 1) {
                over.push(name + ' over ' + other);
            }
        }));
        return boxes.length + ' headings, ' + over.length + ' overlapping' + (over.length > 0 ? ': ' + over.join('; ') : '');
    }));
    step('problems', String(problems.length) + (problems.length > 0 ? ' ' + problems.join(' / ') : ''));
});
