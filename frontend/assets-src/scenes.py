"""Procedural fantasy scenes for the demo news banners (460 x 240, with a caption)."""
import os

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

from draw import GOLD, fancy_text, fill_mask, font, mask_of, over, solid, vertical_gradient

W, H = 460, 240


def ridge(rng, n, octaves=6, rough=0.5):
    """1-D fractal noise in 0..1, n samples."""
    out = np.zeros(n)
    amp, total = 1.0, 0.0
    for o in range(octaves):
        pts = 2 ** (o + 2) + 1
        ctrl = rng.random(pts)
        out += amp * np.interp(np.linspace(0, pts - 1, n), np.arange(pts), ctrl)
        total += amp
        amp *= rough
    return out / total


def layer_from_heights(heights, rgb, alpha=255, bottom=H):
    m = np.zeros((H, W), np.uint8)
    ys = np.arange(H)[:, None]
    m[(ys >= heights[None, :]) & (ys < bottom)] = alpha
    return fill_mask(Image.fromarray(m), solid((W, H), rgb))


def sky(stops, rng, stars=120):
    img = vertical_gradient(W, H, stops).convert("RGBA")
    st = mask_of((W, H))
    d = ImageDraw.Draw(st)
    for _ in range(stars):
        x, y = rng.random() * W, rng.random() * H * 0.6
        r = rng.choice([0.6, 0.8, 1.2])
        d.ellipse((x - r, y - r, x + r, y + r), fill=int(120 + rng.random() * 135))
    return over(img, fill_mask(st, solid((W, H), (255, 255, 240))))


def moon(img, x, y, r, rgb):
    m = mask_of((W, H))
    ImageDraw.Draw(m).ellipse((x - r, y - r, x + r, y + r), fill=255)
    halo = mask_of((W, H))
    ImageDraw.Draw(halo).ellipse((x - r * 4, y - r * 4, x + r * 4, y + r * 4), fill=90)
    return over(img, fill_mask(halo.filter(ImageFilter.GaussianBlur(r * 1.5)), solid((W, H), rgb)),
                fill_mask(m, solid((W, H), (255, 250, 230))))


def mist(img, y, thickness, rgb, strength):
    m = mask_of((W, H))
    ImageDraw.Draw(m).rectangle((-20, y - thickness / 2, W + 20, y + thickness / 2), fill=int(255 * strength))
    return over(img, fill_mask(m.filter(ImageFilter.GaussianBlur(thickness / 2)), solid((W, H), rgb)))


def caption(img, title, subtitle):
    band = Image.fromarray((np.clip((np.arange(H) - H * 0.55) / (H * 0.45), 0, 1) ** 1.3 * 215)
                           .astype(np.uint8)[:, None].repeat(W, axis=1))
    img = over(img, fill_mask(band, solid((W, H), (3, 6, 22))))
    img = fancy_text(img, title, font("NotoSerifDisplay-Bold.ttf", 30), (22, 192), GOLD, anchor="ls",
                     outline=1, outline_rgb=(40, 20, 4), shadow=2)
    img = fancy_text(img, subtitle, font("NotoSans-Regular.ttf", 15), (24, 218),
                     [(0, (235, 240, 255)), (1, (200, 210, 235))], anchor="ls")
    return img


def mountains(rng):
    img = sky([(0, (10, 16, 48)), (0.55, (40, 62, 120)), (1, (120, 120, 170))], rng)
    img = moon(img, 340, 60, 16, (170, 190, 255))
    for i, (base, amp, rgb) in enumerate(((120, 70, (48, 60, 108)), (150, 60, (30, 38, 78)),
                                          (180, 50, (16, 20, 46)))):
        h = base - amp * ridge(rng, W, rough=0.55)
        img = over(img, layer_from_heights(h, rgb))
        img = mist(img, base + 10, 30, (150, 170, 220), 0.35 - i * 0.08)
    # castle on the near ridge
    d = ImageDraw.Draw(img)
    cx, base = 120, 150
    for x0, w, h in ((-28, 14, 46), (-12, 24, 34), (14, 12, 54), (28, 14, 30)):
        d.rectangle((cx + x0, base - h, cx + x0 + w, base + 40), fill=(12, 14, 34))
        d.polygon([(cx + x0 - 2, base - h), (cx + x0 + w / 2, base - h - 14), (cx + x0 + w + 2, base - h)],
                  fill=(12, 14, 34))
    for x, y in ((cx + 19, base - 40), (cx - 22, base - 30), (cx, base - 20)):
        d.rectangle((x, y, x + 2, y + 4), fill=(255, 200, 110))
    return caption(img, "Mistveil Peaks", "A new region opens beyond the northern pass")


def sea(rng):
    img = sky([(0, (24, 20, 60)), (0.45, (150, 70, 90)), (0.62, (250, 170, 90))], rng, stars=40)
    img = moon(img, 230, 128, 22, (255, 170, 90))
    horizon = 128
    water = vertical_gradient(W, H - horizon, [(0, (60, 50, 90)), (1, (8, 10, 30))]).convert("RGBA")
    img.paste(water, (0, horizon))
    glitter = mask_of((W, H))
    dg = ImageDraw.Draw(glitter)
    for i in range(34):
        y = horizon + 3 + i * 3.2
        half = 34 + i * 1.6 + rng.random() * 14
        for _ in range(3):
            x0 = 230 - half + rng.random() * half * 2
            dg.line([(x0, y), (x0 + 6 + rng.random() * 20, y)], fill=int(230 - i * 6), width=1)
    img = over(img, fill_mask(glitter, solid((W, H), (255, 196, 130))))
    # islands at both sides of the bay
    xs = np.linspace(-1, 1, W)
    shore = np.clip((np.abs(xs) - 0.5) / 0.3, 0, 1) ** 1.5
    h = horizon + 2 - shore * (10 + 26 * ridge(rng, W, rough=0.6))
    img = over(img, layer_from_heights(h, (34, 26, 52), bottom=horizon + 3))
    d = ImageDraw.Draw(img)
    sx, sy = 330, 150
    d.polygon([(sx - 34, sy), (sx + 34, sy), (sx + 24, sy + 10), (sx - 26, sy + 10)], fill=(14, 10, 26))
    d.line([(sx, sy), (sx, sy - 52)], fill=(14, 10, 26), width=2)
    d.polygon([(sx + 2, sy - 50), (sx + 26, sy - 10), (sx + 2, sy - 8)], fill=(24, 18, 40))
    d.polygon([(sx - 2, sy - 44), (sx - 24, sy - 8), (sx - 2, sy - 8)], fill=(24, 18, 40))
    return caption(img, "Voyage to Ashfall Isles", "Limited event: set sail before the tide turns")


def glade(rng):
    img = sky([(0, (6, 30, 40)), (0.6, (20, 70, 80)), (1, (40, 110, 100))], rng, stars=30)
    for base, rgb in ((150, (14, 50, 56)), (185, (8, 30, 34))):
        h = np.full(W, float(base))
        d = ImageDraw.Draw(img)
        for x in np.sort(rng.random(26) * W):
            th = 50 + rng.random() * 70
            d.polygon([(x - 16, base + 4), (x, base - th), (x + 16, base + 4)], fill=rgb)
        img = over(img, layer_from_heights(h + 2, rgb))
        img = mist(img, base - 10, 28, (120, 220, 200), 0.25)
    # a glowing crystal and motes
    cx, cy = 300, 140
    crystal = mask_of((W, H))
    ImageDraw.Draw(crystal).polygon([(cx, cy - 46), (cx + 14, cy - 6), (cx, cy + 20), (cx - 14, cy - 6)], fill=255)
    img = over(img, fill_mask(crystal.filter(ImageFilter.GaussianBlur(18)), solid((W, H), (120, 255, 230))),
               fill_mask(crystal, vertical_gradient(W, H, [(0, (230, 255, 250)), (1, (60, 200, 190))], cy - 46, cy + 20)))
    motes = mask_of((W, H))
    d = ImageDraw.Draw(motes)
    for _ in range(60):
        x, y, r = rng.random() * W, 40 + rng.random() * 150, 0.8 + rng.random() * 1.6
        d.ellipse((x - r, y - r, x + r, y + r), fill=int(120 + rng.random() * 135))
    img = over(img, fill_mask(motes.filter(ImageFilter.GaussianBlur(1.2)), solid((W, H), (200, 255, 200))),
               fill_mask(motes, solid((W, H), (240, 255, 230)), 0.8))
    return caption(img, "The Crystal Glade", "Update 1.2: a hidden grove wakes in the old forest")


def banners(out):
    rng = np.random.default_rng(7)
    for i, scene in enumerate((mountains, sea, glade), start=1):
        scene(rng).convert("RGB").save(os.path.join(out, f"banner-{i}.jpg"), quality=88, optimize=True)
