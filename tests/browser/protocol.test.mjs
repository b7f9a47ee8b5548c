// The page's binary layout (view/protocol.js) is the one Protocol.h gives the server: each
// constant of the module has its namesake in the header, with the same value.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

const viewDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../tools/kbacq/view');

// kFrameNumberAt -> FRAME_NUMBER_AT; the page's bound on a settings file is the text's.
function jsName(name) {
  if (name === 'kMaxSettingsTextBytes') return 'MAX_SETTINGS_BYTES';
  return name.slice(1).replace(/([a-z0-9])([A-Z])/g, '$1_$2').toUpperCase();
}

function headerConstants() {
  const text = fs.readFileSync(path.join(viewDir, 'Protocol.h'), 'utf8');
  const constants = new Map();
  for (const [, name, chars] of text.matchAll(/constexpr char (k\w+)\[4\] = \{([^}]*)\};/g))
    constants.set(jsName(name), chars.split(',').map((c) => c.trim().slice(1, -1)).join(''));
  for (const [, name, value] of text.matchAll(/constexpr (?:size_t|uint32_t) (k\w+) = ([0-9]+(?: << [0-9]+)?);/g)) {
    const [base, shift = '0'] = value.split(' << ');
    constants.set(jsName(name), Number(base) * 2 ** Number(shift));
  }
  return constants;
}

test('the page reads the binary messages at the offsets the server writes', async () => {
  const page = await import(pathToFileURL(path.join(viewDir, 'protocol.js')));
  const header = headerConstants();
  const names = Object.keys(page);
  assert.ok(names.includes('FRAME_PLANE_BYTES_AT') && names.includes('SNAPSHOT_NAME_BYTES_AT'));
  for (const name of names) {
    assert.ok(header.has(name), `${name} of protocol.js is not in Protocol.h`);
    assert.equal(page[name], header.get(name), name);
  }
});
