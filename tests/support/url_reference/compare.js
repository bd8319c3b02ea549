'use strict';
// Differential test of the URL parser against whatwg-url, a reference implementation of the URL Standard:
// every case of the corpus is parsed by both, and both must agree on failure or on the href and origin.
//
// Usage: node compare.js <url_probe executable> [<part> <parts>]
// With parts, this run takes part <part> (counted from 0) of the code point sweep, and part 0 also the
// hand-made corpus, so that the parts can run side by side.
// The reference is installed by scripts/install-deps (npm ci in this folder); without it the test fails.

const { spawnSync } = require('node:child_process');
const path = require('node:path');

function fail(message) {
  console.error(`url reference test: ${message}`);
  process.exit(1);
}

let reference;
try {
  reference = require('whatwg-url');
} catch (error) {
  fail(`the reference parser whatwg-url is missing in ${__dirname}/node_modules (run scripts/test, which installs it): ` +
    error.message);
}
const probe = process.argv[2];
if (!probe) fail('usage: node compare.js <url_probe executable> [<part> <parts>]');
const part = Number(process.argv[3] ?? 0);
const parts = Number(process.argv[4] ?? 1);
if (!(Number.isInteger(part) && Number.isInteger(parts) && part >= 0 && part < parts)) fail('bad part');

const { hosts, urls, bases, relatives } = require('./corpus.js');

// Each host in the forms a page meets it: special schemes with and without port, credentials and path, the
// file scheme, a non-special scheme (an opaque host) and a scheme-relative reference.
const hostForms = [
  (h) => [`http://${h}/`],
  (h) => [`https://${h}:8443/p?q#f`],
  (h) => [`ws://u:p@${h}/`],
  (h) => [`file://${h}/x`],
  (h) => [`sc://${h}/`],
  (h) => [`//${h}/a`, 'https://base.example/dir/page'],
];

const cases = [];
if (part === 0) {
  for (const host of hosts) {
    for (const form of hostForms) cases.push(form(host));
  }
  for (const url of urls) cases.push([url]);
  for (const base of bases) {
    for (const relative of relatives) cases.push([relative, base]);
  }
}
const handMade = cases.length;

// Every code point that this ICU assigns, alone as a host and inside a label, so that the mapping, validity,
// normalisation, joiner and Bidi data agree character by character. Code points that ICU's Unicode version
// does not assign yet are left out: the reference may know them.
const assigned = spawnSync(probe, ['--assigned'], { encoding: 'utf8', maxBuffer: 1 << 26 });
if (assigned.status !== 0) fail(`the probe did not list the assigned code points: ${assigned.stderr}`);
const [versionLine, ...rangeLines] = assigned.stdout.trim().split('\n');
const icuUnicode = versionLine.split(' ')[1];
const sweep = [];
let index = 0;
for (const line of rangeLines) {
  const [first, last] = line.split(' ').map((hex) => parseInt(hex, 16));
  for (let c = first; c <= last; ++c) {
    if (c >= 0xd800 && c <= 0xdfff) continue; // surrogates have no UTF-8 form
    if (index++ % parts === part) sweep.push(String.fromCodePoint(c));
  }
}
for (const ch of sweep) {
  cases.push([`http://${ch}/`]);
  cases.push([`http://x${ch}1.example/`]);
}

// When Debian's ICU carries an older Unicode version than the reference, the characters whose UTS #46 data
// changed in between are expected to differ. They are found by running the reference's UTS #46 of both
// versions (tr46 for the reference's version, tr46-unicode-15 for ICU's) over every character of this run's
// cases, alone and inside a label, not listed by hand; cases holding one of them are counted apart. Any other Unicode version pairing fails the test.
const uts46Options = { checkBidi: true, checkHyphens: false, checkJoiners: true, useSTD3ASCIIRules: false,
  verifyDNSLength: false };
const referenceUnicode = require('tr46/package.json').unicodeVersion.replace(/\.0$/, '');
const changed = new Set();
if (icuUnicode !== referenceUnicode) {
  const older = require('tr46-unicode-15');
  const olderUnicode = require('tr46-unicode-15/package.json').unicodeVersion.replace(/\.0$/, '');
  if (olderUnicode !== icuUnicode) {
    fail(`ICU has Unicode ${icuUnicode}, the reference ${referenceUnicode} and its older data ${olderUnicode}`);
  }
  const newer = require('tr46');
  const characters = new Set();
  for (const [input] of cases) {
    for (const ch of input) {
      if (ch.codePointAt(0) >= 0x80) characters.add(ch);
    }
  }
  for (const ch of characters) {
    for (const host of [ch, `x${ch}1.example`]) {
      const now = newer.toASCII(host, { ...uts46Options, transitionalProcessing: false });
      const then = older.toASCII(host, { ...uts46Options, processingOption: 'nontransitional' });
      if (now !== then) changed.add(ch);
    }
  }
}
const holdsChanged = (text) => [...text].some((ch) => changed.has(ch));

const hex = (text) => (text === '' ? '-' : Buffer.from(text, 'utf8').toString('hex'));
const unhex = (text) => (text === '-' ? '' : Buffer.from(text, 'hex').toString('utf8'));

const request = cases.map(([input, base]) => (base === undefined ? hex(input) : `${hex(input)} ${hex(base)}`));
const run = spawnSync(probe, [], { input: request.join('\n') + '\n', encoding: 'utf8', maxBuffer: 1 << 30 });
if (run.status !== 0) fail(`the probe failed (status ${run.status}): ${run.stderr}`);
const answers = run.stdout.split('\n');
answers.pop();
if (answers.length !== cases.length) fail(`the probe answered ${answers.length} of ${cases.length} cases`);

// parseURL answers null on failure; constructing URL objects would throw, which is far slower.
function expected(input, base) {
  let baseURL;
  if (base !== undefined) {
    baseURL = reference.parseURL(base);
    if (baseURL === null) return null;
  }
  const url = reference.parseURL(input, { baseURL });
  return url === null ? null : { href: reference.serializeURL(url), origin: reference.serializeURLOrigin(url) };
}

let accepted = 0;
let exempt = 0;
const mismatches = [];
cases.forEach(([input, base], i) => {
  const want = expected(input, base);
  const fields = answers[i].split(' ');
  const got = fields[0] === 'ok' ? { href: unhex(fields[1]), origin: unhex(fields[2]) } : null;
  if (want) ++accepted;
  const same = want === null ? got === null : got !== null && got.href === want.href && got.origin === want.origin;
  if (same) return;
  if (holdsChanged(input)) ++exempt;
  else mismatches.push({ input, base, reference: want, ours: got });
});

const version = require('whatwg-url/package.json').version;
console.log(`url reference test, part ${part + 1} of ${parts}: whatwg-url ${version} (Unicode ${referenceUnicode}), ICU with Unicode ` +
  `${icuUnicode}; ${cases.length} cases (${handMade} hand-made, ${cases.length - handMade} from the code point ` +
  `sweep); the reference accepts ${accepted} and refuses ${cases.length - accepted}`);
if (changed.size > 0) {
  const list = [...changed].map((ch) => 'U+' + ch.codePointAt(0).toString(16).toUpperCase().padStart(4, '0'));
  console.log(`${changed.size} of these code points changed their UTS #46 data after Unicode ${icuUnicode}; ${exempt} ` +
    `cases holding them differ as expected: ${list.join(' ')}`);
}
for (const m of mismatches.slice(0, Number(process.env.ORV_SHOW || 60))) console.log('MISMATCH ' + JSON.stringify(m));
if (mismatches.length > 60) console.log(`... and ${mismatches.length - 60} more`);
console.log(`${cases.length - mismatches.length - exempt} passed, ${mismatches.length} failed, ${exempt} skipped`);
process.exit(mismatches.length === 0 ? 0 : 1);
