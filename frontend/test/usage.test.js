import { afterEach, describe, expect, it, vi } from 'vitest';
import { encodeUsage, operatingSystem, sendUsage, usageChannel, usageFields, usageTimestamp } from '../src/usage/report.js';
import { installFakeHost } from './fakeHost.js';

const endpoints = {
  A: { origin: 'https://a.veldrin.example', appId: '11' },
  B: { origin: 'https://b.veldrin.example:8443', appId: '22' },
};

afterEach(() => vi.restoreAllMocks());

// Answers the report's host calls in their order and gives the GoFetch arguments.
async function sent(host, { config, mac = 'a0b1c2d3e4f5', args = null, version = '--' }) {
  const steps = [
    ['GetConfig', config],
    ['GetMac', mac],
    ['GetExtendArgs', args],
    ['GetGameVersion', version],
  ];
  for (const [name, value] of steps) {
    await vi.waitFor(() => expect(host.pendingNames()).toEqual([name]));
    host.answer(name, value);
  }
  await vi.waitFor(() => expect(host.pendingNames()).toEqual(['GoFetch']));
  const fetchArgs = host.argsOf('GoFetch');
  host.answer('GoFetch', 200);
  return fetchArgs;
}

describe('usage message', () => {
  it('ends exactly as the launcher.connect example, fields in order, host calls in order', async () => {
    const host = installFakeHost();
    const when = new Date(2023, 6, 13, 9, 5, 3, 42);
    const done = sendUsage('launcher.connect', 'open launcher', '0', [], when);
    const [url, body] = await sent(host, { config: { sdk: 'tamsel', appVersion: '1.1.41' } });
    await done;
    expect(host.log).toEqual(['app.GetConfig', 'app.GetMac', 'app.GetExtendArgs', 'app.GetGameVersion', 'app.GoFetch']);
    expect(url).toMatch(/\/usage\/batchpush\?df=form&appId=\d+$/);
    const names = body.split('&').map((field) => field.split('=')[0]);
    expect(names).toEqual([
      'datasource', 'msgVersion', 'os', 'osVersion', 'appId', 'channel', 'deviceId', 'timestamp', 'msgType',
      'eventId', 'eventDesc', 'eventVal', 'platform', 'launcherversion', 'appVersion', 'luanchArgs',
    ]);
    expect(body).toContain('&channel=pc_tamsel&deviceId=a0b1c2d3e4f5&');
    expect(body.slice(body.indexOf('timestamp='))).toBe(
      'timestamp=2023-07-13%2009:05:03.042&msgType=custom.event&eventId=launcher.connect&eventDesc=open%20launcher' +
        '&eventVal=0&platform=pc&launcherversion=1.1.41&appVersion=--&luanchArgs=',
    );
  });

  it('joins extra arguments and puts a Chinese fail_code last, escaped as UTF-8', async () => {
    const host = installFakeHost();
    const done = sendUsage('launcher.download_fail', 'download fail', '0', [['fail_code', '下载文件数据损坏，请重试']]);
    const [, body] = await sent(host, { config: { sdk: 'tamsel', appVersion: '1' }, args: ['a', 'b'], version: '3.2' });
    await done;
    expect(body).toContain('&appVersion=3.2&luanchArgs=a,b&fail_code=');
    expect(decodeURI(body.slice(body.lastIndexOf('&fail_code=')))).toBe('&fail_code=下载文件数据损坏，请重试');
    expect(body.endsWith('%E9%87%8D%E8%AF%95')).toBe(true);
  });

  it('an extra field named like a fixed one replaces it in place', () => {
    const fields = usageFields([['a', '1'], ['b', '2']], [['b', 'x'], ['c', '3']]);
    expect(fields).toEqual([['a', '1'], ['b', 'x'], ['c', '3']]);
  });

  it('escapes each name and value like encodeURI, and the separators inside a value', () => {
    expect(encodeUsage([['q', "a b/c?d:e@f&g=h+i$j,k#l;m-_.!~*'()"], ['n', '%€']])).toBe(
      "q=a%20b/c?d:e@f%26g%3Dh%2Bi$j,k%23l;m-_.!~*'()&n=%25%E2%82%AC",
    );
  });

  it('a launch argument holding "&" and "=" stays inside luanchArgs', async () => {
    const host = installFakeHost();
    const done = sendUsage('launcher.connect', 'open launcher', '0');
    const [, body] = await sent(host, { config: { sdk: 'tamsel', appVersion: '1' }, args: ['-x=a&b', 'c d'] });
    await done;
    const fields = new URLSearchParams(body.replaceAll('%20', '+'));
    expect(fields.get('luanchArgs')).toBe('-x=a&b,c d');
    expect([...fields.keys()].at(-1)).toBe('luanchArgs');
  });

  it('a failing host call ends the event before anything is posted', async () => {
    const host = installFakeHost();
    const done = sendUsage('launcher.connect', 'open launcher', '0');
    host.answer('GetConfig', { sdk: 'tamsel' });
    await vi.waitFor(() => expect(host.pendingNames()).toEqual(['GetMac']));
    host.answer('GetMac', new Error('gone'));
    await expect(done).rejects.toThrow('gone');
    expect(host.log).not.toContain('app.GoFetch');
  });
});

describe('channel, clock and system', () => {
  it.each([
    ['tamsel', 'pc_tamsel', 'A'],
    ['larkspur', 'pc_larkspur', 'A'],
    ['norvane', 'pc_norvane', 'B'],
    ['other', 'other', 'A'],
  ])('sdk %s reports channel %s to endpoint %s', (sdk, channel, which) => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const chosen = usageChannel(sdk, endpoints);
    expect(chosen).toEqual({
      channel,
      appId: endpoints[which].appId,
      url: `${endpoints[which].origin}/usage/batchpush?df=form&appId=${endpoints[which].appId}`,
    });
    expect(logged.mock.calls).toEqual(sdk === 'other' ? [['unknow sdk:', 'other']] : []);
  });

  it('pads every part of the timestamp', () => {
    expect(usageTimestamp(new Date(2024, 2, 2, 9, 5, 3, 7))).toBe('2024-03-02 09:05:03.007');
  });

  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36', 'windows', '10.0'],
    ['Mozilla/5.0 (Windows; U)', 'windows', ''],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15', 'macos', '10_15'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'windows', ''],
  ])('%s -> %s %s', (ua, os, osVersion) => {
    expect(operatingSystem(ua)).toEqual({ os, osVersion });
  });
});
