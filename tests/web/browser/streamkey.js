// Drives Debian's Chromium through playwright-core against a running
// processor: on the codec's page a malformed stream key typed into its
// entry and activated is refused with the reason beside the button, the
// entry keeping what was typed, also when a change of the listing draws the
// page again; a valid key is then taken: the reason goes and the entry is
// emptied.
//
// Usage: node streamkey.js BASE_URL ARTIFACT_DIR WORK_DIR
// Prints one "STEP <name> <detail>" line per step and "DONE" at the end;
// exits non-zero with "FAIL <why>" on the first step that does not hold.
'use strict';

const path = require('path');
const { step, fail, sleep, run } = require('./steps');

const [base, artifacts] = process.argv.slice(2);
const kCodecPage = 11030;
const kKeyEntry = 11286;
const kActivate = 11287;

/// The first object in `tree` that `match` takes, depth first.
function findIn(tree, match) {
    if (tree === null || typeof tree !== 'object') {
        return null;
    }
    if (match(tree)) {
        return tree;
    }
    for (const value of Object.values(tree)) {
        const found = findIn(value, match);
        if (found !== null) {
            return found;
        }
    }
    return null;
}

/// Waits until `read()` gives a value `accept` takes; the last value read.
async function until(read, accept, limit, what) {
    const end = Date.now() + limit;
    let value = await read();
    while (!accept(value) && Date.now() < end) {
        await sleep(100);
        value = await read();
    }
    if (!accept(value)) {
        fail(what + ': ' + JSON.stringify(value));
    }
    return value;
}

run(async (browser) => {
    const page = await (await browser.newContext()).newPage();
    await page.goto(base + '/#/page/' + kCodecPage);
    const entry = page.locator('#page [data-id="' + kKeyEntry + '"] input');
    const button = page.locator('#page [data-id="' + kActivate + '"] button');
    const message = page.locator('#page [data-id="' + kActivate + '"] .message');
    await entry.waitFor({ timeout: 10000 });
    await button.waitFor({ timeout: 10000 });

    const activate = async (key) => {
        await entry.fill(key);
        await entry.press('Enter');
        await sleep(500);
        await button.click();
    };
    // The reason beside the button; none when there is no message element
    // (the page drawn again after a reply has none until a refusal).
    const reason = async () => ((await message.count()) > 0 ? message.textContent() : '');
    await activate('0011223344556677');
    const refused = await until(reason, (t) => t.length > 0, 5000, 'no reason beside the button');
    step('refused', JSON.stringify(refused));
    await sleep(1000);
    step('kept', JSON.stringify(await entry.inputValue()));
    await page.screenshot({ path: path.join(artifacts, 'streamkey-refused.png'), fullPage: true });

    // The listing changes (as the processor's passes change it) and the
    // layout the page follows has a line more on this page: the page is
    // drawn again from it, the refused key and its reason still there.
    await page.route('**/layout.json', async (route) => {
        const headers = Object.assign({}, route.request().headers());
        delete headers['if-none-match'];
        const response = await route.fetch({ headers });
        const layout = await response.json();
        const codec = findIn(layout, (o) => o.page === kCodecPage);
        findIn(codec, (o) => Array.isArray(o.menuWidgets)).menuWidgets.push({ widget: -1 });
        await route.fulfill({ response, body: JSON.stringify(layout),
            headers: Object.assign({}, response.headers(), { etag: '"one line more"' }) });
    });
    const lines = () => page.locator('#page tr.filler').count();
    const before = await lines();
    await until(lines, (n) => n > before, 10000, 'the page is not drawn again');
    step('redrawn', JSON.stringify([await entry.inputValue(), await reason()]));

    await activate('00112233445566778899aabbccddeeff');
    const taken = await until(reason, (t) => t === '', 5000, 'the reason stays');
    step('taken', JSON.stringify(taken));
    step('emptied', JSON.stringify(await until(() => entry.inputValue(), (t) => t === '', 5000,
        'the entry keeps the key')));
});
