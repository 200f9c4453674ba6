import { describe, expect, it } from 'vitest';
import { LANGUAGES, TABLES } from '../src/i18n/index.js';

const reference = Object.keys(TABLES.en_US).sort();
const CONFIRM = {
  zh_TW: '確認',
  ja_JP: '確認',
  ko_KR: '확인',
  es_ES: 'Confirmar',
  fr_FR: 'Comfirmer',
  de_DE: 'Bestätigen',
  id_ID: 'OKE',
  th_TH: 'ยืนยัน',
};

describe('translation tables', () => {
  // Tip_Error0 (the remote manifest is unreadable) and the music button's tooltip included: a
  // key a table lacks shows to the player as the key itself.
  it.each(LANGUAGES)('%s holds exactly the keys of en_US', (code) => {
    expect(Object.keys(TABLES[code]).sort()).toEqual(reference);
    expect(reference).toEqual(expect.arrayContaining(['Tip_Error0', 'musicTip']));
  });

  it.each(LANGUAGES)('%s has plain texts, the fixed ones as agreed', (code) => {
    const table = TABLES[code];
    for (const [key, text] of Object.entries(table)) {
      expect(typeof text, key).toBe('string');
      expect(text.trim(), key).not.toBe('');
      expect(text, key).not.toMatch(/[<>]/);
    }
    expect(table.name).toBe('Veldrin');
    expect(table.company).toBe(TABLES.en_US.company);
    expect(table.confirmTip_Update).toContain('{0}');
    expect(table.userAgreement_Link).toMatch(/^https:\/\/veldrin\.example\//);
    expect(table.privacyPolicy_Link).toMatch(/^https:\/\/veldrin\.example\//);
    if (CONFIRM[code]) expect(table.confirm).toBe(CONFIRM[code]);
  });
});

describe('language names', () => {
  // A player stuck in a language they cannot read still finds their own in the chooser.
  it.each(LANGUAGES)('%s names every language in its own script', (code) => {
    for (const other of LANGUAGES) expect(TABLES[code][other], other).toBe(TABLES[other][other]);
  });
});
