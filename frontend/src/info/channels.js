// Edition settings: the channel icons of the top right, one row per information key, in display
// order from left to right. Every entry has an icon and exactly one of `link` (opened in the
// system browser) or `qr` (a picture shown on hover, never opened).

const SITE = 'https://veldrin.example';
const IMAGES = '/assets/images';

const DISCORD_INVITE = `${SITE}/community/discord-invite`;

function official(edition) {
  return { id: 'official', icon: `${IMAGES}/channel-official-web.png`, link: `${SITE}/${edition}` };
}
function social(id, region) {
  return { id, icon: `${IMAGES}/channel-${id}.png`, link: `${SITE}/social/${id}/${region}` };
}
function discord() {
  return { id: 'discord', icon: `${IMAGES}/channel-discord.png`, link: DISCORD_INVITE };
}
// The customer-service web chat is one page; the source number tells it the player's region.
function customerChat(source) {
  return { id: 'custom-chat', icon: `${IMAGES}/channel-custom-chat.png`, link: `${SITE}/support/chat?source=${source}` };
}

const TRADITIONAL_CHINESE = [
  official('zh-tw'),
  social('twitter', 'zh-tw'),
  social('facebook', 'zh-tw'),
  social('youtube', 'zh-tw'),
  discord(),
  customerChat(2102),
];

export const CHANNELS = {
  mainland: [
    official('cn'),
    { id: 'wechat', icon: `${IMAGES}/channel-wechat.png`, qr: `${IMAGES}/channel-wechat-qr.png` },
    { id: 'qq', icon: `${IMAGES}/channel-qq.png`, link: `${SITE}/cn/qq-group` },
    { id: 'weibo', icon: `${IMAGES}/channel-weibo.png`, link: `${SITE}/social/weibo/cn` },
    { id: 'custom-chat', icon: `${IMAGES}/channel-custom-chat.png`, link: `${SITE}/cn/support` },
  ],
  en_US: [
    official('en'),
    social('twitter', 'en'),
    social('facebook', 'en'),
    social('youtube', 'en'),
    discord(),
    social('instagram', 'en'),
    customerChat(2101),
  ],
  zh_CN: TRADITIONAL_CHINESE,
  zh_TW: TRADITIONAL_CHINESE,
  ja_JP: [official('ja'), social('twitter', 'ja'), social('youtube', 'ja'), discord(), customerChat(2103)],
  ko_KR: [
    official('ko'),
    social('twitter', 'ko'),
    social('youtube', 'ko'),
    discord(),
    { id: 'lounge', icon: `${IMAGES}/channel-lounge.png`, link: `${SITE}/community/lounge/ko` },
    customerChat(2104),
  ],
};

// The row for an information key; a key without a row gives an empty bar.
export function channelRow(key) {
  return Object.hasOwn(CHANNELS, key) ? CHANNELS[key] : [];
}
