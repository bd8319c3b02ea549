'use strict';
// The differential test's corpus: hosts, each tried in several URL forms, whole URLs, and relative references
// against several bases. Every entry is here for a reason a parser could get wrong; the comments say which.

const long = (text, times) => text.repeat(times);

const hosts = [
  // Plain ASCII: lower-cased and left alone otherwise, however odd (no STD3 rules, no hyphen or length checks).
  'example.com', 'EXAMPLE.COM', 'Example.Com.', 'fenra.localhost', 'localhost', 'a..b', '.', '..', '.a', 'a.',
  '-a', 'a-', '-', '--', 'a--b', 'ab--cd', '-a-.-b-', 'a_b', 'a*b', 'a+b', 'a,b', 'a;b', 'a=b', 'a!b', 'a$b',
  'a&b', "a'b", 'a(b)', 'a~b', 'a`b', 'a{b}', 'a"b',
  long('a', 63), long('a', 64), long('a', 64) + '.com', long('abcdefgh.', 40) + 'com', long('x', 300),
  // Already-encoded labels: decoded, checked and kept in their ASCII form.
  'xn--ls8h.la', 'XN--LS8H.LA', 'xN--ls8h.la', 'xn--n3h.com', 'xn--bcher-kva.example', 'xn--zca', 'xn--fa-hia.de',
  'xn--80ak6aa92e.com', 'xn--mgbh0fb.xn--kgbechtv', 'xn--55qx5d.cn', 'xn--fiqs8s', 'xn--nxa', 'a.xn--nxa',
  'xn--ls8h.XN--N3H', 'xn--zca.xn--zca', 'xn--1ch', 'xn--9ca.com',
  // Encoded labels that do not decode, decode to something invalid, or are not in normal form.
  'xn--', 'xn--a', 'xn---', 'xn--xn--', 'xn--ls8h--', 'xn--abc-', 'xn--9a', 'xn--ab', 'ab.xn--', 'xn--a-.com',
  'xn--a.xn--nxa', 'xn--zz', 'xn--xn--zca', 'xn--ss-', 'xn--a-ecp.ru', 'xn--tda', 'xn--e-ufa', 'xn--0ca',
  'xn--ñ', 'xn--ls8h\u00e9', 'xn--hxa', 'xn--aa-', 'xn--5e-', 'xn--i2ba',
  // Forbidden code points, literal and percent-encoded.
  'a b', 'a<b', 'a>b', 'a^b', 'a|b', 'a%b', 'a%2', 'a%41', 'a%2eb', 'a%2Fb', '%', '%%', 'a%00b', 'a%7fb', 'a%1fb',
  'a%20b', 'a%25b', 'a%3Cb', 'a%5Eb', 'a\u0000b', 'a\u007fb',
  // Percent-encoded UTF-8, well and badly formed.
  '%e2%98%83', '%E2%98%83.com', '%ef%bc%a1.com', '%ff', '%c3%bc', '%c3', '%c3%28', '%ef%bb%bfa', '%f0%9f%92%a9.la',
  '%ed%a0%80', '%c0%ae', 'b%C3%BCcher.example',
  // Numbers: IPv4 in every notation, and names that end in a number without being addresses.
  '1.2.3.4', '0x7f.1', '0177.0.0.1', '4294967295', '4294967296', '1.2.3.4.5', '1.2.3.09', '09', '0x', '0xg',
  '1.2.3.4.', '1.2.3.4..', 'a.1', 'a.0x1', 'a.09', '1.a', '256.256.256.256', '999999999999', '0x100000000',
  '0..0x300', '0X7F.0.0.1', '00000000000000000000000000001', '1.0x', '\uff11\uff12\uff17.\uff10.\uff10.\uff11',
  '127\u30020\u30020\u30021', '%31%32%37.0.0.1', '\u0661\u0662\u0663', '\u2460.\u2461', 'x.\u00b2',
  // IPv6.
  '[::1]', '[::]', '[1:2:3:4:5:6:7:8]', '[1:2:3:4:5:6:7:8:9]', '[::1.2.3.4]', '[::ffff:1.2.3.4]', '[1::2::3]',
  '[:1]', '[1:]', '[g::]', '[::1.2.3]', '[::01.2.3.4]', '[0:0:0:0:0:0:0:0]', '[1:0:0:2:0:0:0:3]', '[%31::]',
  '[FFFF::]', '[::1.2.3.4.5]', '[1:2:3:4:5:6:7::]', '[::256.0.0.1]', '[', ']', '[]', 'a[b]',
  // Symbols and emoji, which IDNA2008 alone would refuse.
  '\u{1f4a9}.la', '\u{1f4a9}', '\u2603', '\u2603.com', '\u{1f44d}.com', '\u2764\ufe0f.com', '\u00a9.com',
  '\u2122.com', '\u2260', 'a\u2260b', '\u226e', '\u2488', '\u2474', '\u2460', '\u{1f3f3}\ufe0f\u200d\u{1f308}.com',
  '\u{1f1e9}\u{1f1ea}.de', '\u2665.example', '\u{1f600}\u{1f600}.\u{1f600}',
  // Letters of many scripts, mapping, case folding and normalisation.
  'b\u00fccher.example', 'B\u00dcCHER.example', 'fa\u00df.de', 'stra\u00dfe', '\u00df', '\u03c2', '\u03a3',
  '\u03b2\u03cc\u03bb\u03bf\u03c2.com', '\uff25\uff38\uff21\uff2d\uff30\uff2c\uff25.com',
  '\uff45\uff58\uff41\uff4d\uff50\uff4c\uff45\uff0e\uff43\uff4f\uff4d', 'a\u3002b', 'a\uff61b', 'a\uff0eb',
  '\u65e5\u672c\u8a9e.jp', '\u4f8b\u3048.\u30c6\u30b9\u30c8', '\ud55c\uad6d.kr', '\u043f\u0440\u0438\u043c\u0435\u0440.\u0440\u0444',
  '\u041f\u0420\u0418\u041c\u0415\u0420.\u0420\u0424', 'ma\u00f1ana.com', '\u00e9xample', 'e\u0301xample',
  '\u0130', '\u212a', '\u2126', '\ufb01.com', '\u210c', '\uff58\uff4e--ls8h.la', '\u0640', 'a\u0640b',
  '\u0915\u093f\u0924\u093e\u092c', '\u0e44\u0e17\u0e22', '\u10d0', '\u13a0', '\u1e9e', '\u0345', '\u3164',
  '\u115f', 'a\u00b7b', 'l\u00b7l', '\u0375', '\u05f3', '\u30fb', '\u06f0\u0661',
  // Characters that are ignored, disallowed, or map to forbidden or dot code points.
  '\u00ad', 'a\u00adb', '\ufeffa', 'a\u200bb', 'a\u2060b', '\u034f', 'a\ufe0fb', '\u00a0', 'a\u3000b', 'a\uff05b',
  '\uff1c', '\u2100', 'a\ufe52b', 'a\u2024b', '\u3002', 'a\u3002', '\u3002a', '\ufffd', 'a\ufffdb', '\ue000',
  '\u{f0000}', '\u{e0001}', '\u{e0100}', 'a\u0080b', 'a\u009fb', '\u2028', '\u{1d400}', '\u{10ffff}', '\ufdd0',
  // Joiners: allowed only after a virama (ZWJ, ZWNJ) or between joining letters (ZWNJ).
  'a\u200cb', '\u0915\u094d\u200c\u0937', 'a\u200db', '\u0915\u094d\u200d\u0937', '\u200c', '\u200d',
  '\u0628\u200c\u0628', '\u0628\u200c', '\u0628\u064b\u200c\u064b\u0628',
  // Combining marks at the start of a label.
  '\u0301a', 'a.\u0301b', '\u093fa', '\u20dd',
  // The Bidi rule, which applies once any label holds a right-to-left character.
  '\u05d0\u05d1', '\u05d0a', 'a.\u05d0\u05d1', '1.\u05d0', '\u05d01', '\u05d0\u0661', '\u0627\u0661',
  '\u0627\u06f1', '\u0627\u0661\u06f1', '\u0627a', 'a\u0627', '\u05d0-', '-\u05d0', '\u05d0\u0301',
  '\u05d0.a', 'a1.\u05d0', '\u05d0.1a', '\u0627.\u0661', '0a.\u05d0', '\u05d0\u05d1.xn--ls8h',
  'xn--4db.a', '\u0661', '\u0661a',
  // Hyphens and lengths in labels that are not plain ASCII.
  '-b\u00fccher', 'b\u00fccher-', 'ab--\u00fc', '\u00fc--ab', long('\u00fc', 64), long('\u00fc', 20) + '.com',
  long('\u{1f4a9}', 30), long('\u00fc\u00e9.', 100),
];

const urls = [
  'http://\u{1f4a9}.la/', 'https://%e2%98%83', 'http://xn--ls8h.la/', 'https://xn--n3h.com/',
  'https://user:pa ss@h/', 'http://h:0/', 'http://h:65535', 'http://h:65536', 'http://h:80/', 'https://h:443',
  'ws://h:80', 'wss://h:443/', 'ftp://h:21', 'http://h:/', 'http://h:8a', 'http://[::1]:8080/', 'http://h:0080/',
  'file:///C:/x', 'file://C|/x', 'file:c:\\x', 'file:/x', 'file:x', 'file://localhost/x', 'file://LOCALHOST/x',
  'file://h.example/x', 'file:///x/../../..', 'file://\u{1f4a9}/x', 'file://xn--ls8h/x', 'file://1.2.3.4/x',
  'file://[::1]/x', 'file://a%2fb/x', 'file:///C:/../..', 'file:///c|/x', 'file://host/C:/x',
  'http://h/a/../b/./c/%2e%2E/d', 'http://h/a/%2e./b', 'http://h/a/.%2E/b', 'http://h/?q=a b\'<>',
  'sc://h/?q=a b\'', 'http://h/#f `<>', 'data:text/html,<b>x</b>', 'about:blank', 'javascript:alert(1)',
  'blob:https://a.example/uuid', 'blob:null/x', 'blob:http://\u{1f4a9}.la/x', 'blob:file:///x',
  'nonspecial:/a/../b', 'nonspecial://h/p', 'sc:opaque path ?q', 'sc:a b #c', 'sc:a  ', 'http:\\\\h\\p', 'http:/h',
  'http:h', 'HTTP://H', ' http://h ', 'http://h/\t\nx', 'http://a@b@c/', 'http://:@h/', 'http://u:p@/',
  'http://@/', 'http://h?x', 'http://h#x', 'mailto:x@y', 'urn:isbn:123', 'http://h/%zz', 'http://h/\u00fc?\u00fc#\u00fc',
  'http://h\\@other/', 'http://0x7f.1/', 'http://[::ffff:7f00:1]/', 'http://h/.//p', 'non-special:/.//p',
  'non-special:/..//p', 'http://h/ab%2', 'sc://\u{1f4a9}/', 'sc://xn--ls8h/', 'sc://a b/', 'sc://a%zz/',
  'sc://[::1]/', 'sc://[v1.x]/', 'sc://h:65536/', 'sc://:1/', 'sc:// /', 'sc://%/', 'sc://\u00e9/',
  'http://user@\u{1f4a9}.la:8080/p', 'https://\u2603.com:443/', 'http://-x-.example/', 'http://x_y.example/',
  'https://' + long('a', 70) + '.example/', 'http://\u00a0/', 'http://a\u0000b/', 'http://a%00b/',
  'http://example.com./', 'http://exa\u00admple.com/', 'https://\uff45\uff58\uff41\uff4d\uff50\uff4c\uff45.com/',
  'http://\u05d0\u05d1.com/', 'http://1.\u05d0\u05d1/', 'http://\u2488/', 'http://a\u2488b/',
  'http://fenra.localhost:1430/index.html', 'https://fenra.localhost/', 'http://ipc.localhost/plugin%3Aevent%7Clisten',
  'http://FENRA.localhost/', 'http://fenra.localhost./', 'http://xn--fenra-.localhost/',
  'ipc://localhost/x', 'fenra://localhost/x', 'asset://localhost/%2Fa',
  'ws://\u{1f4a9}.la/', 'ftp://\u2603/', 'http://[::1%25eth0]/', 'http://[::1]x/', 'http://h:1:2/',
  'http://h\u3002com/', 'http://h%E3%80%82com/', 'http://\u{1f4a9}%2Ela/', 'http://a.%F0%9F%92%A9/',
  'http://%25/', 'http://%2525/', 'http://%zz/', 'http://\u00ff/', 'http://a/b?c#d\u0000e',
  'nonspecial:\u0001x', 'sc://h/\u0001', 'http://h/\u007f', 'http://h/\ud800', 'http://\ud800/',
];

const bases = ['http://a.example/b/c/d;p?q', 'file:///C:/dir/file', 'sc://h/x/y', 'about:blank', 'data:x,y',
  'https://\u{1f4a9}.la/x/', 'not a url'];
const relatives = ['g', './g', 'g/', '/g', '//g', '?y', 'g?y', '#s', 'g#s', ';x', '', '.', './', '..', '../',
  '../g', '../..', '../../g', '../../../g', '/./g', '/../g', 'g.', '.g', 'g..', '..g', './../g', 'g;x=1/../y',
  '\\\\server\\share', 'C:/x', '//\u{1f4a9}.la/x', '//xn--ls8h.la', 'http:g', 'https:g', '?', '#', '%2e%2e/x',
  '//[::1]/', '///x', '////x', '//a%2fb/', '//\u2603:8080', '//-x-/', 'file:g', '/C:/x', '//C:/x'];

module.exports = { hosts, urls, bases, relatives };
