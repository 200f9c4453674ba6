"""Renders the background video: a dark blue night sky over far mountains, slowly turning
mist and drifting motes of light. Every motion is periodic in the loop length, so the clip loops
without a seam. Frames are drawn at the page's size and piped to ffmpeg, which stores them at half
that size and 2 frames per second (H.264, yuv420p, faststart): the page scales the video up to
cover its background, and slow mist and motes need no more, while decoding and painting cost a
fraction of a full-size, full-rate clip. The video's first frame, decoded from the file itself, is
written beside it as <output>-poster.jpg: the page shows it until the video plays.

usage: video.py <output.mp4> [frame,frame...: write those frames as PNG instead]
"""
import subprocess
import sys

import numpy as np
from PIL import Image, ImageFilter

W, H = 1300, 750
STORED_W, STORED_H = 650, 376
FPS = 2
SECONDS = 24
N = FPS * SECONDS
MIST_STEPS = 96  # time steps of the mist volume over the loop
rng = np.random.default_rng(11)


def periodic_noise(shape, cutoffs):
    """Smooth noise, periodic along every axis (low-pass filtered white noise via FFT)."""
    spectrum = np.fft.fftn(rng.standard_normal(shape))
    freqs = np.meshgrid(*[np.fft.fftfreq(n) * n for n in shape], indexing="ij")
    r2 = sum((f / c) ** 2 for f, c in zip(freqs, cutoffs))
    field = np.real(np.fft.ifftn(spectrum * np.exp(-r2)))
    return (field - field.mean()) / field.std()


def ridge(n, octaves=6, rough=0.5):
    out, amp, total = np.zeros(n), 1.0, 0.0
    for o in range(octaves):
        pts = 2 ** (o + 2) + 1
        out += amp * np.interp(np.linspace(0, pts - 1, n), np.arange(pts), rng.random(pts))
        total += amp
        amp *= rough
    return out / total


def background():
    y = np.linspace(0, 1, H)[:, None, None]
    top, mid, low = np.array([6, 10, 32]), np.array([24, 44, 96]), np.array([14, 24, 58])
    sky = np.where(y < 0.55, top + (mid - top) * (y / 0.55), mid + (low - mid) * ((y - 0.55) / 0.45))
    sky = np.broadcast_to(sky, (H, W, 3)).astype(np.float32).copy()
    # stars, faint, a few brighter
    stars = np.zeros((H, W), np.float32)
    n = 500
    xs, ys = rng.integers(0, W, n), (rng.random(n) ** 1.6 * H * 0.6).astype(int)
    stars[ys, xs] = rng.random(n) ** 3 * 200 + 30
    stars = Image.fromarray(np.clip(stars, 0, 255).astype(np.uint8)).filter(ImageFilter.GaussianBlur(0.7))
    stars = np.array(stars, np.float32) * 2.2
    sky += stars[..., None] * np.array([0.9, 0.95, 1.0])
    # mountain ranges, far to near
    yy = np.arange(H)[:, None]
    for base, amp, col in ((470, 150, (30, 48, 96)), (540, 120, (20, 32, 70)), (620, 110, (10, 17, 42))):
        heights = base - amp * ridge(W, rough=0.55)
        m = Image.fromarray(np.where(yy >= heights[None, :], 255, 0).astype(np.uint8))
        m = np.array(m.filter(ImageFilter.GaussianBlur(1.2)), np.float32) / 255
        sky = sky * (1 - m[..., None]) + np.array(col, np.float32) * m[..., None]
    # a fixed fine grain against banding of the dark gradients
    sky += rng.uniform(-1.2, 1.2, (H, W, 1)).astype(np.float32)
    return sky


def glow_map(cx, cy, rx, ry):
    yy, xx = np.mgrid[0:H, 0:W]
    return np.exp(-(((xx - cx) / rx) ** 2 + ((yy - cy) / ry) ** 2)).astype(np.float32)


def smoothstep(lo, hi, v):
    t = np.clip((v - lo) / (hi - lo), 0, 1)
    return t * t * (3 - 2 * t)


def moon_disc(cx, cy, r):
    """RGBA (float, alpha in 0..1) of a pale moon with soft maria."""
    yy, xx = np.mgrid[0:H, 0:W]
    d = np.hypot(xx - cx, yy - cy) / r
    alpha = np.clip((1 - d) * r / 1.5, 0, 1) * 0.92
    maria = periodic_noise((64, 64), (3.5, 3.5))
    my = np.clip(((yy - cy) / r * 0.5 + 0.5) * 63, 0, 63).astype(int)
    mx = np.clip(((xx - cx) / r * 0.5 + 0.5) * 63, 0, 63).astype(int)
    shade = 1 - 0.07 * smoothstep(-0.5, 1.8, maria[my, mx]) - 0.12 * d ** 2
    rgb = np.stack([230 * shade, 236 * shade, 250 * shade], axis=-1)
    return np.dstack([rgb, alpha]).astype(np.float32)


def sprite(radius):
    r = int(radius * 8) + 1
    yy, xx = np.mgrid[-r:r + 1, -r:r + 1]
    d2 = (xx ** 2 + yy ** 2).astype(np.float32)
    return np.exp(-d2 / (2 * radius ** 2)) + 0.18 * np.exp(-d2 / (2 * (2.6 * radius) ** 2))


def main(out, still_frames=()):
    base = background()
    moon_glow = glow_map(860, 150, 380, 240) + 0.6 * glow_map(860, 150, 90, 90)
    # mist: a low-resolution volume periodic in time, x and y, upscaled per frame
    # (time, y, x) cut-offs: wide in x, thin in y, so the mist lies in long wisps
    lw, lh = 163, 94
    mist_far = (periodic_noise((MIST_STEPS, lh, lw), (1.5, 7, 3.0))
                + 0.45 * periodic_noise((MIST_STEPS, lh, lw), (2.5, 16, 7)))
    mist_near = (periodic_noise((MIST_STEPS, lh, lw), (2.0, 8, 3.5))
                 + 0.45 * periodic_noise((MIST_STEPS, lh, lw), (3.0, 18, 8)))
    band_far = glow_map(W / 2, 440, 1e6, 130)
    band_near = glow_map(W / 2, 640, 1e6, 170)
    moon = moon_disc(860, 150, 44)

    motes = []
    for _ in range(90):
        motes.append(dict(x=rng.random() * W, y=150 + rng.random() * 580, r=0.8 + rng.random() ** 2 * 2.6,
                          ax=10 + rng.random() * 40, ay=8 + rng.random() * 30,
                          fx=rng.integers(1, 3), fy=rng.integers(1, 3), ft=rng.integers(1, 4),
                          p=rng.random(3) * 2 * np.pi, b=0.4 + rng.random() * 0.6,
                          rise=rng.random() < 0.45))
    sprites = {}

    mote_rgb = np.array([255, 226, 160], np.float32)
    mist_rgb = np.array([120, 150, 210], np.float32)
    def render(f):
        t = f / N  # 0..1 over the loop
        ph = t * MIST_STEPS
        i0 = int(ph) % MIST_STEPS
        i1 = (i0 + 1) % MIST_STEPS
        a = ph - int(ph)
        far = (1 - a) * mist_far[i0] + a * mist_far[i1]
        near = (1 - a) * mist_near[i0] + a * mist_near[i1]
        far = np.array(Image.fromarray(far.astype(np.float32)).resize((W, H), Image.BICUBIC))
        near = np.array(Image.fromarray(near.astype(np.float32)).resize((W, H), Image.BICUBIC))
        far = smoothstep(-0.4, 1.6, far) * band_far
        near = smoothstep(-0.3, 1.7, near) * band_near
        pulse = 1.0 + 0.08 * np.sin(2 * np.pi * t)
        frame = base + moon_glow[..., None] * np.array([40, 60, 110], np.float32) * pulse
        frame = frame * (1 - moon[..., 3:]) + moon[..., :3] * moon[..., 3:]
        frame = frame + far[..., None] * mist_rgb * 0.5
        frame = frame * (1 - 0.35 * near[..., None]) + near[..., None] * mist_rgb * 0.42

        light = np.zeros((H, W), np.float32)
        for m in motes:
            x = m["x"] + m["ax"] * np.sin(2 * np.pi * m["fx"] * t + m["p"][0])
            if m["rise"]:
                y = (m["y"] - 600 * t) % 600 + 150
                fade = np.sin(np.pi * (y - 150) / 600)
            else:
                y = m["y"] + m["ay"] * np.sin(2 * np.pi * m["fy"] * t + m["p"][1])
                fade = 1.0
            tw = 0.55 + 0.45 * np.sin(2 * np.pi * m["ft"] * t + m["p"][2])
            key = round(m["r"], 1)
            if key not in sprites:
                sprites[key] = sprite(key)
            s = sprites[key]
            r = s.shape[0] // 2
            xi, yi = int(round(x)), int(round(y))
            x0, y0, x1, y1 = xi - r, yi - r, xi + r + 1, yi + r + 1
            if x0 < 0 or y0 < 0 or x1 > W or y1 > H:
                continue
            light[y0:y1, x0:x1] += s * (m["b"] * tw * fade)
        frame = frame + np.minimum(light, 1.5)[..., None] * mote_rgb
        return np.clip(frame, 0, 255).astype(np.uint8)

    if still_frames:  # look at single frames without encoding
        for f in still_frames:
            Image.fromarray(render(f)).save(f"{out}-{f}.png")
        return
    ff = subprocess.Popen(
        ["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", f"{W}x{H}",
         "-r", str(FPS), "-i", "-", "-vf", f"scale={STORED_W}:{STORED_H}:flags=lanczos", "-c:v", "libx264", "-preset", "slow", "-crf", "24",
         "-tune", "grain", "-threads", "2", "-pix_fmt", "yuv420p", "-profile:v", "high", "-g", str(FPS * 2),
         "-movflags", "+faststart", "-an", out], stdin=subprocess.PIPE)

    for f in range(N):
        ff.stdin.write(render(f).tobytes())
    ff.stdin.close()
    if ff.wait() != 0:
        sys.exit("ffmpeg failed")
    poster = out[:-4] + "-poster.jpg" if out.endswith(".mp4") else out + "-poster.jpg"
    if subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", out, "-frames:v", "1", "-q:v", "2", poster]).returncode != 0:
        sys.exit("ffmpeg failed on the poster")


if __name__ == "__main__":
    main(sys.argv[1], [int(f) for f in sys.argv[2].split(",")] if len(sys.argv) > 2 else ())
