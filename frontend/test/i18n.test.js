import { describe, expect, it } from 'vitest';
import { TABLES, fill, i18n, t } from '../src/i18n/index.js';

const zh = TABLES.zh_CN;
const en = TABLES.en_US;

describe('zh_CN and en_US tables', () => {
  it('hold the same keys', () => {
    expect(Object.keys(zh).filter((key) => !(key in en))).toEqual([]);
    expect(Object.keys(en).filter((key) => !(key in zh))).toEqual([]);
    for (const key of ['name', 'company', 'confirmTip_Update', 'Tip_BadData', 'news', 'de_DE', 'userAgreement_Link']) {
      expect(zh[key], key).toBeTruthy();
    }
  });

  it('link keys point under the project address and texts carry no markup', () => {
    for (const table of [zh, en]) {
      expect(table.userAgreement_Link).toMatch(/^https:\/\/veldrin\.example\//);
      expect(table.privacyPolicy_Link).toMatch(/^https:\/\/veldrin\.example\//);
      for (const text of Object.values(table)) expect(text).not.toMatch(/<[a-z]/i);
    }
  });

  it('looks keys up as whole strings with no fallback language', async () => {
    await i18n.changeLanguage('en_US');
    expect(t('Tip_Error9')).toBe('Tip_Error9');
    expect(t('a.b:c')).toBe('a.b:c');
    expect(fill(t('confirmTip_Update'), '25.00GB')).toBe('This update contains 25.00GB of content, update now?');
    await i18n.changeLanguage('xx_XX');
    expect(t('confirm')).toBe('confirm');
    await i18n.changeLanguage('zh_CN');
    expect(t('confirm')).toBe('确定');
  });
});
