// The row of channel icons at the top right.
export default function ChannelBar() {
  return null;
}
