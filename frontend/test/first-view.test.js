// @vitest-environment node
// The kit's styles and the font ranges that the document carries for its first view.
import { describe, expect, it } from 'vitest';
import { criticalKitCss, textCharacters, unicodeRange } from '../build/first-view.js';

describe('critical kit styles of the first view', () => {
  const used = new Set(['css-a', 'ant-row', 'ant-col', 'css-var-r']);
  it.each([
    ['a rule on classes of the view', ':where(.css-a).ant-row{display:flex}', ':where(.css-a).ant-row{display:flex}'],
    ['a rule on a class the view lacks', ':where(.css-a).ant-modal{top:0}', ''],
    ['only the selectors that can match', '.ant-row,.ant-modal{margin:0}', '.ant-row{margin:0}'],
    ['the variables of the view', '.css-var-r{--ant-x:1px;--ant-y:"}"}', '.css-var-r{--ant-x:1px;--ant-y:"}"}'],
    ['media rules, with what matches inside', '@media (min-width:1px){.ant-col{order:1}.ant-tabs{order:2}}', '@media (min-width:1px){.ant-col{order:1}}'],
    ['animations', '@keyframes spin{to{transform:rotate(1turn)}}', ''],
  ])('%s', (_name, css, kept) => {
    expect(criticalKitCss(css, used)).toBe(kept);
  });
});

describe('characters of the first view', () => {
  it('takes the text of the markup, entities decoded, with printable ASCII', () => {
    const chars = textCharacters(['<p title="标题">检查&amp;更新</p>', '<b>&#x4e0a;&#19979;</b><i>é</i>']);
    expect(chars.filter((c) => c > '~')).toEqual(['é', '上', '下', '新', '更', '查', '检']);
    expect(chars).toContain('&');
    expect(chars).not.toContain('标');
  });

  it('takes the whole Thai block once the text has Thai, so marks and letters come from one font', () => {
    const chars = textCharacters(['<p>เริ่ม</p>']);
    expect(chars).toContain('\u0e4b');
    expect(chars).toContain('\u0e01');
    expect(textCharacters(['<p>abc</p>'])).not.toContain('\u0e01');
  });

  it('writes runs of neighbouring characters as one range', () => {
    expect(unicodeRange(['a', 'b', 'c', 'e', '上'])).toBe('U+61-63,U+65,U+4E0A');
  });
});
