// Usage reports: one form-encoded message per event, handed to the host's request relay.
// Reports run in the background; a failure ends the event with a console error.
import { ops } from '../host.js';
import { usageEndpoints } from './settings.js';

const pad = (n, width = 2) => String(n).padStart(width, '0');

// Local time as 2023-07-13 09:05:03.042.
export function usageTimestamp(date) {
  const day = [date.getFullYear(), pad(date.getMonth() + 1), pad(date.getDate())].join('-');
  const time = [pad(date.getHours()), pad(date.getMinutes()), pad(date.getSeconds())].join(':');
  return `${day} ${time}.${pad(date.getMilliseconds(), 3)}`;
}

// `os` and `osVersion` from the user-agent text.
export function operatingSystem(userAgent) {
  const ua = String(userAgent ?? '').toLowerCase();
  if (ua.includes('win')) {
    return { os: 'windows', osVersion: /windows nt (\d+\.\d+)/.exec(ua)?.[1] ?? '' };
  }
  if (ua.includes('mac os x')) {
    return { os: 'macos', osVersion: /os x (\d+_\d+)/.exec(ua)?.[1] ?? '' };
  }
  return { os: 'windows', osVersion: '' };
}

const CHANNELS = { tamsel: 'A', larkspur: 'A', norvane: 'B' };

// The report channel and endpoint of a configuration's `sdk` value.
export function usageChannel(sdk, endpoints = usageEndpoints) {
  const known = Object.hasOwn(CHANNELS, sdk);
  if (!known) console.error('unknow sdk:', sdk);
  const endpoint = endpoints[known ? CHANNELS[sdk] : 'A'];
  return {
    channel: known ? `pc_${sdk}` : String(sdk),
    appId: endpoint.appId,
    url: `${endpoint.origin}/usage/batchpush?df=form&appId=${endpoint.appId}`,
  };
}

// The fixed fields in order, then the extra ones; an extra field named like a fixed one takes
// its value and keeps its place. Fields are [name, value] pairs.
export function usageFields(fixed, extra = []) {
  const fields = fixed.map(([name, value]) => [name, value]);
  for (const [name, value] of extra) {
    const same = fields.find((field) => field[0] === name);
    if (same) same[1] = value;
    else fields.push([name, value]);
  }
  return fields;
}

// Escapes one name or value like encodeURI, and also the characters that would end it inside the
// message ("&", "=", "+", "#"): a launch argument "a&b=c" stays one value.
function encodePart(text) {
  return encodeURI(String(text ?? '')).replace(/[&=+#]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
}

// name=value, each escaped on its own, joined by "&". For texts without those four characters this
// is the same as escaping the joined message as a whole (blanks %20, colons kept).
export function encodeUsage(fields) {
  return fields.map(([name, value]) => `${encodePart(name)}=${encodePart(value)}`).join('&');
}

export async function sendUsage(eventId, description, value, extra = [], now = new Date()) {
  const timestamp = usageTimestamp(now);
  const { os, osVersion } = operatingSystem(navigator.userAgent);
  const config = (await ops.GetConfig()) ?? {};
  const deviceId = await ops.GetMac();
  const args = await ops.GetExtendArgs();
  const { channel, appId, url } = usageChannel(config.sdk);
  const gameVersion = await ops.GetGameVersion();
  const fixed = [
    ['datasource', 'client'],
    ['msgVersion', '2.0'],
    ['os', os],
    ['osVersion', osVersion],
    ['appId', appId],
    ['channel', channel],
    ['deviceId', deviceId],
    ['timestamp', timestamp],
    ['msgType', 'custom.event'],
    ['eventId', eventId],
    ['eventDesc', description],
    ['eventVal', value],
    ['platform', 'pc'],
    ['launcherversion', config.appVersion],
    ['appVersion', gameVersion],
    ['luanchArgs', (args ?? []).join(',')],
  ];
  await ops.GoFetch(url, encodeUsage(usageFields(fixed, extra)));
}

// Reports one usage event; returns at once and never fails to its caller.
export function reportUsage(eventId, description, value, extra = []) {
  sendUsage(eventId, description, value, extra).catch((error) =>
    console.error(`usage event ${eventId} not sent:`, error),
  );
}
