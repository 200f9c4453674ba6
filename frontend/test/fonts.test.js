// @vitest-environment node
// The page's own fonts must draw every character of every translation table: a character they
// lack falls back to whatever the system has (or to an empty box). When this fails, run
// `frontend/assets-src/generate fonts` and commit the fonts.
import { readFileSync, readdirSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

const FONT_DIR = new URL('../public/assets/fonts/', import.meta.url);
const I18N_DIR = new URL('../src/i18n/', import.meta.url);
const FONTS = ['default-normal.ttf', 'default-light.ttf', 'TitleSans_SC_Medium.ttf'];

// The code points mapped by a font's cmap (Windows Unicode subtable, format 4 or 12).
function mappedCodePoints(buffer) {
  const view = new DataView(buffer.buffer, buffer.byteOffset, buffer.byteLength);
  const numTables = view.getUint16(4);
  let cmap = -1;
  for (let i = 0; i < numTables; i += 1) {
    const rec = 12 + i * 16;
    const tag = String.fromCharCode(...buffer.subarray(rec, rec + 4));
    if (tag === 'cmap') cmap = view.getUint32(rec + 8);
  }
  if (cmap < 0) throw new Error('no cmap table');
  const found = new Set();
  const subtables = view.getUint16(cmap + 2);
  for (let i = 0; i < subtables; i += 1) {
    const platform = view.getUint16(cmap + 4 + i * 8);
    const encoding = view.getUint16(cmap + 6 + i * 8);
    if (platform !== 3 || (encoding !== 1 && encoding !== 10)) continue;
    const sub = cmap + view.getUint32(cmap + 8 + i * 8);
    const format = view.getUint16(sub);
    if (format === 4) {
      const segX2 = view.getUint16(sub + 6);
      const ends = sub + 14;
      const starts = ends + segX2 + 2;
      const deltas = starts + segX2;
      const offsets = deltas + segX2;
      for (let s = 0; s < segX2; s += 2) {
        const end = view.getUint16(ends + s);
        const start = view.getUint16(starts + s);
        const delta = view.getUint16(deltas + s);
        const rangeOffset = view.getUint16(offsets + s);
        for (let c = start; c <= end && c !== 0xffff; c += 1) {
          let glyph;
          if (rangeOffset === 0) glyph = (c + delta) & 0xffff;
          else {
            const at = offsets + s + rangeOffset + (c - start) * 2;
            glyph = view.getUint16(at);
            if (glyph !== 0) glyph = (glyph + delta) & 0xffff;
          }
          if (glyph !== 0) found.add(c);
        }
      }
    } else if (format === 12) {
      const groups = view.getUint32(sub + 12);
      for (let g = 0; g < groups; g += 1) {
        const start = view.getUint32(sub + 16 + g * 12);
        const end = view.getUint32(sub + 20 + g * 12);
        for (let c = start; c <= end; c += 1) found.add(c);
      }
    }
  }
  return found;
}

function tableCharacters() {
  const chars = new Map(); // code point -> first table that uses it
  for (const file of readdirSync(I18N_DIR).filter((f) => f.endsWith('.json')).sort()) {
    const table = JSON.parse(readFileSync(new URL(file, I18N_DIR), 'utf8'));
    for (const text of Object.values(table)) {
      for (const ch of String(text)) {
        const cp = ch.codePointAt(0);
        if (cp >= 0x20 && !chars.has(cp)) chars.set(cp, file);
      }
    }
  }
  return chars;
}

describe('page fonts', () => {
  const chars = tableCharacters();

  it.each(FONTS)('%s draws every character of every table', (font) => {
    const mapped = mappedCodePoints(readFileSync(new URL(font, FONT_DIR)));
    const missing = [...chars].filter(([cp]) => !mapped.has(cp)).map(([cp, file]) => `${String.fromCodePoint(cp)} (${file})`);
    expect(missing).toEqual([]);
  });

  it('reads the map it checks against', () => {
    const mapped = mappedCodePoints(readFileSync(new URL(FONTS[0], FONT_DIR)));
    // a few characters every build of the fonts covers, and one none of them has
    for (const ch of 'A\u00e9\u0142\u4e2d\u3042\u0e01') expect(mapped.has(ch.codePointAt(0))).toBe(true);
    expect(mapped.has(0x1f600)).toBe(false);
  });
});
