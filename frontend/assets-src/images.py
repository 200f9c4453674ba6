"""Draws every picture of the page (and the demo banners).

usage: images.py <images output folder> <demo banner folder>
       images.py --desktop-icons <icon theme folder> <icon name>
"""
import math
import os
import subprocess
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

from draw import (GOLD, GOLD_BUTTON, GREY_BUTTON, SS, canvas, chamfer, cjk_font, diamond,
                  fancy_text, fill_mask, finish, fit_font, font, glow, mask_of, over,
                  polygon_mask, rounded_mask, save, solid, vertical_gradient)
import scenes

WHITE = (255, 255, 255)
GOLD_LINE = (232, 188, 92)


# ---------------------------------------------------------------- app icon, mask

def draw_app_icon(size):
    """The shield with the "V", drawn on a 64-unit grid at any size in pixels."""
    k = SS * size / 64
    img = canvas(size, size)
    s = img.size
    shield = [(32 * k, 3 * k), (59 * k, 12 * k), (56 * k, 38 * k), (32 * k, 61 * k),
              (8 * k, 38 * k), (5 * k, 12 * k)]
    body = polygon_mask(s, shield)
    img = over(img, fill_mask(body, vertical_gradient(*s, GOLD)))
    inner = [(32 * k, 9 * k), (53 * k, 16 * k), (50.5 * k, 36 * k), (32 * k, 54 * k),
             (13.5 * k, 36 * k), (11 * k, 16 * k)]
    img = over(img, fill_mask(polygon_mask(s, inner),
                              vertical_gradient(*s, [(0, (30, 52, 96)), (1, (8, 14, 38))])))
    img = fancy_text(img, "V", font("NotoSerifDisplay-Bold.ttf", round(40 * k)), (32 * k, 31 * k), GOLD)
    return finish(img, size, size)


def app_icon(out):
    save(draw_app_icon(64), os.path.join(out, "app-icon.png"))


# The desktop's icon theme sizes (hicolor): menus, docks, the software centre.
DESKTOP_ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)


def desktop_icons(out, name):
    """The window's icon for the desktop: out/<n>x<n>/apps/<name>.png for each theme size."""
    for n in DESKTOP_ICON_SIZES:
        folder = os.path.join(out, f"{n}x{n}", "apps")
        os.makedirs(folder, exist_ok=True)
        save(draw_app_icon(n), os.path.join(folder, name + ".png"))


def app_mask(out):
    w, h = 1300, 750
    y = np.linspace(0, 1, h)[:, None]
    # a light veil under the header, clear sky in the middle, deep shade under the panels
    alpha = 0.28 * np.clip(1 - y / 0.12, 0, 1) ** 2 + 0.9 * np.clip((y - 0.42) / 0.58, 0, 1) ** 1.6
    x = np.linspace(-1, 1, w)[None, :]
    alpha = np.clip(alpha + 0.12 * x ** 4, 0, 0.92)
    a = (alpha * 255).astype(np.uint8)
    rgb = np.zeros((h, w, 3), np.uint8)
    rgb[..., 0], rgb[..., 1], rgb[..., 2] = 3, 6, 22
    img = Image.fromarray(np.dstack([rgb, a]), "RGBA")
    save(img, os.path.join(out, "app-mask.png"))


# ---------------------------------------------------------------- major button

def button_face(w, h, stops, line_rgb, emblem_rgb):
    img = canvas(w, h)
    s = img.size
    c = 9 * SS
    outer = chamfer((0, 0, s[0] - 1, s[1] - 1), c)
    img = over(img, fill_mask(polygon_mask(s, outer), solid(s, tuple(v // 3 for v in line_rgb))))
    inner = chamfer((2 * SS, 2 * SS, s[0] - 1 - 2 * SS, s[1] - 1 - 2 * SS), c - SS)
    img = over(img, fill_mask(polygon_mask(s, inner), vertical_gradient(*s, stops)))
    # sheen on the upper half, a fine inner line, and a rune diamond left of the text box
    sheen = mask_of(s)
    ImageDraw.Draw(sheen).ellipse((-s[0] * 0.1, -s[1] * 0.9, s[0] * 1.1, s[1] * 0.45), fill=70)
    sheen = Image.fromarray(np.minimum(np.array(sheen), np.array(polygon_mask(s, inner))))
    img = over(img, fill_mask(sheen.filter(ImageFilter.GaussianBlur(3 * SS)), solid(s, WHITE)))
    line = chamfer((5 * SS, 5 * SS, s[0] - 1 - 5 * SS, s[1] - 1 - 5 * SS), c - 3 * SS)
    img = over(img, fill_mask(polygon_mask(s, line, width=SS), solid(s, line_rgb), 0.75))
    d = diamond(19 * SS, s[1] / 2, 8 * SS, 12 * SS)
    img = over(img, fill_mask(polygon_mask(s, d, width=int(1.5 * SS)), solid(s, emblem_rgb), 0.9))
    img = over(img, fill_mask(polygon_mask(s, diamond(19 * SS, s[1] / 2, 3.5 * SS, 5.5 * SS)),
                              solid(s, emblem_rgb), 0.9))
    return finish(img, w, h)


def frame_plate(w, h, line_rgb, fill_rgba):
    img = canvas(w, h)
    s = img.size
    box = (SS, SS, s[0] - 1 - SS, s[1] - 1 - SS)
    pts = chamfer(box, 10 * SS)
    plate = polygon_mask(s, pts)
    img = over(img, fill_mask(plate, solid(s, fill_rgba[:3]), fill_rgba[3] / 255))
    edge = polygon_mask(s, pts, width=SS)
    img = over(img, glow(edge, 3 * SS, line_rgb, 0.6), fill_mask(edge, solid(s, line_rgb), 0.9))
    # corner ticks
    tick = mask_of(s)
    dr = ImageDraw.Draw(tick)
    for x, y, dx in ((0, s[1] / 2, 1), (s[0] - 1, s[1] / 2, -1)):
        dr.polygon(diamond(x + dx * 3 * SS, y, 3 * SS, 6 * SS), fill=255)
    img = over(img, fill_mask(tick, solid(s, line_rgb)))
    return finish(img, w, h)


MENU_W, MENU_H = 61, 49


def menu_trigger(stops, line_rgb):
    w, h = MENU_W, MENU_H
    img = canvas(w, h)
    s = img.size
    c = 8 * SS
    pts = [(0, 0), (s[0] - 1 - c, 0), (s[0] - 1, c), (s[0] - 1, s[1] - 1 - c),
           (s[0] - 1 - c, s[1] - 1), (0, s[1] - 1)]
    img = over(img, fill_mask(polygon_mask(s, pts), solid(s, tuple(v // 3 for v in line_rgb))))
    inner = [(3 * SS, 2 * SS), (s[0] - 1 - c, 2 * SS), (s[0] - 1 - 2 * SS, c + SS),
             (s[0] - 1 - 2 * SS, s[1] - 1 - c - SS), (s[0] - 1 - c, s[1] - 1 - 2 * SS),
             (3 * SS, s[1] - 1 - 2 * SS)]
    img = over(img, fill_mask(polygon_mask(s, inner), vertical_gradient(*s, stops)))
    # dark seam against the major button, then a menu glyph: caret up over three lines
    seam = mask_of(s)
    ImageDraw.Draw(seam).rectangle((0, 0, 3 * SS, s[1]), fill=255)
    img = over(img, fill_mask(seam, solid(s, (40, 22, 6)), 0.85))
    g = mask_of(s)
    dr = ImageDraw.Draw(g)
    cx, cy = s[0] / 2 + SS, s[1] / 2
    dr.line([(cx - 7 * SS, cy - 6 * SS), (cx, cy - 12 * SS), (cx + 7 * SS, cy - 6 * SS)],
            fill=255, width=int(2.2 * SS), joint="curve")
    for i, dy in enumerate((0, 6, 12)):
        dr.line([(cx - 10 * SS, cy + dy * SS - SS), (cx + 10 * SS, cy + dy * SS - SS)],
                fill=255, width=int(2.2 * SS))
    img = over(img, fill_mask(ImageChopsOffset(g, SS), solid(s, (60, 30, 0)), 0.5),
               fill_mask(g, solid(s, WHITE)))
    return finish(img, w, h)


def ImageChopsOffset(m, d):
    from PIL import ImageChops
    return ImageChops.offset(m, 0, d)


def dropdown_art(out):
    w, h = 136, 153
    img = canvas(w, h)
    s = img.size
    yy, xx = np.mgrid[0:s[1], 0:s[0]]
    dist = np.hypot((xx - s[0]) / (s[0] * 0.75), yy / (s[1] * 0.6))
    g = Image.fromarray((np.clip(1 - dist, 0, 1) ** 2 * 120).astype(np.uint8))
    img = over(img, fill_mask(g, solid(s, (60, 190, 230))))
    lines = mask_of(s)
    dr = ImageDraw.Draw(lines)
    for i in range(3):
        r = (40 + i * 22) * SS
        dr.arc((s[0] - r, -r, s[0] + r, r), 90, 180, fill=255 - i * 60, width=SS)
    dr.polygon(diamond(s[0] - 18 * SS, 18 * SS, 5 * SS, 5 * SS), fill=255)
    img = over(img, fill_mask(lines, solid(s, GOLD_LINE), 0.7))
    save(finish(img, w, h), os.path.join(out, "app-major-btn-menu-dropdown.png"))


def major_buttons(out):
    save(button_face(247, 57, GOLD_BUTTON, (255, 230, 160), (255, 246, 214)),
         os.path.join(out, "app-major-btn.png"))
    save(button_face(247, 57, GREY_BUTTON, (214, 218, 226), (236, 238, 242)),
         os.path.join(out, "app-major-btn-ban.png"))
    save(frame_plate(315, 65, GOLD_LINE, (3, 6, 31, 140)), os.path.join(out, "app-major-btn-margin.png"))
    save(frame_plate(315, 65, (150, 156, 168), (3, 6, 31, 110)),
         os.path.join(out, "app-major-btn-margin-ban.png"))
    save(menu_trigger(GOLD_BUTTON, (255, 230, 160)), os.path.join(out, "app-major-btn-menu.png"))
    save(menu_trigger(GREY_BUTTON, (214, 218, 226)), os.path.join(out, "app-major-btn-menu-ban.png"))
    dropdown_art(out)


# ---------------------------------------------------------------- small icons

def icon(w, h, paint):
    img = canvas(w, h)
    m = mask_of(img.size)
    paint(ImageDraw.Draw(m), img.size[0], img.size[1])
    shadow = ImageChopsOffset(m, SS).filter(ImageFilter.GaussianBlur(SS))
    img = over(img, fill_mask(shadow, solid(img.size, (0, 0, 0)), 0.45), fill_mask(m, solid(img.size, WHITE)))
    return finish(img, w, h)


def pause_glyph(d, cx, cy, bh, bw, gap):
    for x in (cx - gap / 2 - bw, cx + gap / 2):
        d.rounded_rectangle((x, cy - bh / 2, x + bw, cy + bh / 2), bw / 3, fill=255)


def play_glyph(d, cx, cy, size):
    r = size / 2
    d.polygon([(cx - r * 0.7, cy - r), (cx + r, cy), (cx - r * 0.7, cy + r)], fill=255)


def small_icons(out):
    def ring(d, w, h):
        d.ellipse((1.2 * SS, 1.2 * SS, w - 1.2 * SS, h - 1.2 * SS), outline=255, width=int(1.6 * SS))

    def music_pause(d, w, h):
        ring(d, w, h)
        pause_glyph(d, w / 2, h / 2, 10 * SS, 2.6 * SS, 3.2 * SS)

    def music_play(d, w, h):
        ring(d, w, h)
        play_glyph(d, w / 2 + SS, h / 2, 10 * SS)

    save(icon(28, 28, music_pause), os.path.join(out, "app-music-pause.png"))
    save(icon(28, 28, music_play), os.path.join(out, "app-music-play.png"))
    save(icon(20, 20, lambda d, w, h: pause_glyph(d, w / 2, h / 2, 14 * SS, 4 * SS, 4 * SS)),
         os.path.join(out, "app-update-pause.png"))
    save(icon(20, 20, lambda d, w, h: play_glyph(d, w / 2 + SS, h / 2, 14 * SS)),
         os.path.join(out, "app-update-resume.png"))


# ---------------------------------------------------------------- notices

def notice_pictures(out):
    # arrow strip: a chevron pointing left in the middle of a 25 x 238 strip
    def chevron(d, w, h):
        cx, cy = w / 2 + 2 * SS, h / 2
        d.line([(cx + 4 * SS, cy - 12 * SS), (cx - 5 * SS, cy), (cx + 4 * SS, cy + 12 * SS)],
               fill=255, width=int(2.6 * SS), joint="curve")
    save(icon(25, 238, chevron), os.path.join(out, "notice-arrow.png"))

    # frame over the 460 x 240 slides: the slides' window at (57, 6)
    w, h = 533, 268
    img = canvas(w, h)
    s = img.size
    x0, y0, x1, y1 = 57 * SS, 6 * SS, 517 * SS, 246 * SS
    vign = mask_of(s)
    dv = ImageDraw.Draw(vign)
    dv.rectangle((x0, y0, x1, y1), outline=255, width=14 * SS)
    inner_shade = vign.filter(ImageFilter.GaussianBlur(8 * SS))
    hole = mask_of(s)
    ImageDraw.Draw(hole).rectangle((x0, y0, x1, y1), fill=255)
    shade = Image.fromarray(np.minimum(np.array(inner_shade), np.array(hole)) // 2)
    img = over(img, fill_mask(shade, solid(s, (3, 6, 31))))
    edge = mask_of(s)
    de = ImageDraw.Draw(edge)
    de.rectangle((x0 - SS, y0 - SS, x1 + SS, y1 + SS), outline=255, width=int(1.5 * SS))
    img = over(img, glow(edge, 3 * SS, (255, 200, 100), 0.5), fill_mask(edge, solid(s, GOLD_LINE), 0.85))
    corners = mask_of(s)
    dc = ImageDraw.Draw(corners)
    L = 22 * SS
    for cx, cy, sx, sy in ((x0, y0, 1, 1), (x1, y0, -1, 1), (x0, y1, 1, -1), (x1, y1, -1, -1)):
        ox, oy = cx - sx * 4 * SS, cy - sy * 4 * SS
        dc.line([(ox, oy + sy * L), (ox, oy), (ox + sx * L, oy)], fill=255, width=int(2.5 * SS))
        dc.polygon(diamond(ox, oy, 4 * SS, 4 * SS), fill=255)
    img = over(img, fill_mask(corners, vertical_gradient(*s, GOLD)))
    # a small crest at the middle of the lower edge, under the dots
    crest = mask_of(s)
    dcr = ImageDraw.Draw(crest)
    mx, my = (x0 + x1) / 2, y1 + 11 * SS
    dcr.line([(mx - 90 * SS, my), (mx - 12 * SS, my)], fill=180, width=SS)
    dcr.line([(mx + 12 * SS, my), (mx + 90 * SS, my)], fill=180, width=SS)
    dcr.polygon(diamond(mx, my, 6 * SS, 6 * SS), outline=255, width=int(1.5 * SS))
    img = over(img, fill_mask(crest, solid(s, GOLD_LINE), 0.8))
    save(finish(img, w, h), os.path.join(out, "notice-mask.png"))

    # selected tab ground 150 x 37
    w, h = 150, 37
    img = canvas(w, h)
    s = img.size
    y = np.linspace(0, 1, s[1])[:, None]
    x = np.linspace(-1, 1, s[0])[None, :]
    a = (0.55 * y ** 1.5 * (1 - 0.6 * np.abs(x) ** 2)) * 255
    m = Image.fromarray(np.clip(a, 0, 255).astype(np.uint8)).resize(s)
    img = over(img, fill_mask(m, vertical_gradient(*s, [(0, (120, 170, 230)), (1, (247, 190, 55))])))
    line = mask_of(s)
    ImageDraw.Draw(line).rectangle((0, s[1] - 2 * SS, s[0], s[1]), fill=255)
    lx = (np.clip(1 - np.abs(np.linspace(-1, 1, s[0])) ** 3, 0, 1) * 255).astype(np.uint8)
    fade = Image.fromarray(np.repeat(lx[None, :], s[1], axis=0))
    line = Image.fromarray(np.minimum(np.array(line), np.array(fade)))
    img = over(img, glow(line, 4 * SS, (255, 200, 90), 1.2), fill_mask(line, solid(s, (255, 214, 120))))
    save(finish(img, w, h), os.path.join(out, "notice-tab.png"))


def version_mask(out):
    w, h = 582, 350
    img = canvas(w, h, ss=2)
    s = img.size
    top = vertical_gradient(*s, [(0, (214, 224, 242)), (0.35, (246, 247, 252)), (1, (252, 252, 255))])
    img = over(img, fill_mask(Image.new("L", s, 235), top))
    crest = fancy_text(Image.new("RGBA", s, (0, 0, 0, 0)), "V", font("NotoSerifDisplay-Bold.ttf", 250 * 2),
                       (s[0] * 0.8, s[1] * 0.56), [(0, (150, 170, 210)), (1, (190, 200, 225))])
    crest.putalpha(crest.getchannel("A").point(lambda v: v * 45 // 255))
    img = over(img, crest)
    edge = mask_of(s)
    ImageDraw.Draw(edge).rounded_rectangle((8 * 2, 8 * 2, s[0] - 8 * 2, s[1] - 8 * 2), 4 * 2,
                                           outline=255, width=2)
    img = over(img, fill_mask(edge, solid(s, (196, 156, 70)), 0.6))
    save(finish(img, w, h), os.path.join(out, "version-info-mask.png"))


# ---------------------------------------------------------------- logos and title artwork

LOCAL_NAMES = {"": ("维尔德林", "sc"), "-tw": ("維爾德林", "tc"), "-ja": ("ヴェルドリン", "ja"),
               "-ko": ("벨드린", "ko"), "-en": (None, None)}


def logos(out):
    w, h = 600, 240
    for suffix, (local, lang) in LOCAL_NAMES.items():
        img = Image.new("RGBA", (w * 2, h * 2), (0, 0, 0, 0))
        s = img.size
        k = 2
        title_y = 92 * k if local else 110 * k
        img = fancy_text(img, "VELDRIN", font("NotoSerifDisplay-Bold.ttf", 108 * k), (w * k / 2, title_y),
                         GOLD, outline=3 * k, outline_rgb=(52, 28, 6), glow_radius=14 * k,
                         glow_rgb=(255, 190, 80), glow_strength=0.9, shadow=3 * k)
        orn = mask_of(s)
        d = ImageDraw.Draw(orn)
        oy = title_y + 70 * k
        cx = w * k / 2
        if local:
            f = cjk_font("Bold", lang, 40 * k)
            bbox = f.getbbox(local, anchor="mm")
            half = (bbox[2] - bbox[0]) / 2 + 22 * k
            for sgn in (-1, 1):
                d.line([(cx + sgn * half, oy + 20 * k), (cx + sgn * (half + 120 * k), oy + 20 * k)],
                       fill=255, width=2 * k)
                d.polygon(diamond(cx + sgn * (half + 126 * k), oy + 20 * k, 6 * k, 6 * k), fill=255)
            img = over(img, fill_mask(orn, solid(s, GOLD_LINE)))
            img = fancy_text(img, local, f, (cx, oy + 20 * k), [(0, (255, 255, 255)), (1, (246, 226, 180))],
                             outline=2 * k, outline_rgb=(30, 18, 8), shadow=2 * k)
        else:
            d.line([(cx - 230 * k, oy), (cx - 14 * k, oy)], fill=255, width=2 * k)
            d.line([(cx + 14 * k, oy), (cx + 230 * k, oy)], fill=255, width=2 * k)
            d.polygon(diamond(cx, oy, 9 * k, 9 * k), fill=255)
            img = over(img, glow(orn, 4 * k, (255, 200, 90), 0.8), fill_mask(orn, solid(s, GOLD_LINE)))
        save(img.resize((w, h), Image.LANCZOS), os.path.join(out, f"app-logo{suffix}.png"), palette=True)


SLOGANS = {
    "": ("雾海之上", "群星为你指引归途", "cjk:sc"),
    "-tw": ("霧海之上", "群星為你指引歸途", "cjk:tc"),
    "-en": ("Beyond the Mist", "the stars await you", "latin"),
    "-ja": ("霧の彼方へ", "星が導く、新たな旅路", "cjk:ja"),
    "-ko": ("안개 너머로", "별이 이끄는 새로운 모험", "cjk:ko"),
    "-es": ("Más allá de la niebla", "te esperan las estrellas", "latin"),
    "-fr": ("Au-delà de la brume", "les étoiles t'attendent", "latin"),
    "-th": ("เหนือม่านหมอก", "ดวงดาวรอคอยคุณอยู่", "thai"),
    "-id": ("Melampaui Kabut", "bintang-bintang menantimu", "latin"),
    "-de": ("Jenseits des Nebels", "warten die Sterne", "latin"),
}


def slogan_fonts(kind, k):
    if kind.startswith("cjk:"):
        lang = kind[4:]
        return (lambda n: cjk_font("Black", lang, n)), (lambda n: cjk_font("Bold", lang, n)), 86 * k, 40 * k
    if kind == "thai":
        return (lambda n: font("NotoSerifThai-Bold.ttf", n)), (lambda n: font("NotoSansThai-Regular.ttf", n)), 84 * k, 40 * k
    return (lambda n: font("NotoSerifDisplay-Bold.ttf", n)), (lambda n: font("NotoSerifDisplay-Italic.ttf", n)), 78 * k, 40 * k


def title_artwork(out):
    w, h = 604, 364
    k = 2
    for suffix, (line1, line2, kind) in SLOGANS.items():
        img = Image.new("RGBA", (w * k, h * k), (0, 0, 0, 0))
        s = img.size
        cx = w * k / 2
        # soft halo of light behind the words
        halo = mask_of(s)
        ImageDraw.Draw(halo).ellipse((cx - 250 * k, 100 * k, cx + 250 * k, 250 * k), fill=90)
        img = over(img, fill_mask(halo.filter(ImageFilter.GaussianBlur(40 * k)), solid(s, (120, 170, 255))))
        big, small, big_size, small_size = slogan_fonts(kind, k)
        f1 = fit_font(big, line1, 560 * k, big_size)
        f2 = fit_font(small, line2, 500 * k, small_size)
        img = fancy_text(img, line1, f1, (cx, 150 * k), GOLD, outline=3 * k, outline_rgb=(46, 24, 6),
                         glow_radius=16 * k, glow_rgb=(255, 186, 70), glow_strength=0.85, shadow=4 * k)
        orn = mask_of(s)
        d = ImageDraw.Draw(orn)
        y = 222 * k
        d.line([(cx - 200 * k, y), (cx - 12 * k, y)], fill=255, width=2 * k)
        d.line([(cx + 12 * k, y), (cx + 200 * k, y)], fill=255, width=2 * k)
        d.polygon(diamond(cx, y, 7 * k, 7 * k), fill=255)
        for sgn in (-1, 1):
            d.polygon(diamond(cx + sgn * 208 * k, y, 4 * k, 4 * k), fill=255)
        img = over(img, glow(orn, 5 * k, (255, 200, 90), 0.8), fill_mask(orn, solid(s, GOLD_LINE)))
        img = fancy_text(img, line2, f2, (cx, 268 * k), [(0, (255, 255, 255)), (1, (226, 234, 255))],
                         outline=2 * k, outline_rgb=(10, 16, 40), glow_radius=10 * k,
                         glow_rgb=(60, 110, 220), glow_strength=1.2, shadow=2 * k)
        save(img.resize((w, h), Image.LANCZOS), os.path.join(out, f"app-theme-title{suffix}.png"), palette=True)


# ---------------------------------------------------------------- Korean age-rating strip

def ko_mark(out):
    w, h = 48, 246
    k = 6
    img = Image.new("RGBA", (w * k, h * k), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    label_font = cjk_font("Bold", "ko", 9 * k, serif=False)
    # rating mark: age figure in a round badge on an amber plate
    top = 66
    d.rounded_rectangle((0, 0, w * k - 1, top * k), 5 * k, fill=(245, 170, 30), outline=(255, 255, 255), width=k)
    d.ellipse((7 * k, 5 * k, 41 * k, 39 * k), fill=(255, 255, 255))
    d.text((24 * k, 22.5 * k), "15", font=font("NotoSans-Bold.ttf", 21 * k), fill=(200, 110, 0), anchor="mm")
    d.text((24 * k, 53 * k), "15세이용가", font=cjk_font("Bold", "ko", 8 * k, serif=False),
           fill=(255, 255, 255), anchor="mm")
    y = top + 4
    box_h = (h - y - 2 * 4) // 3
    descriptors = (("폭력성", "swords"), ("공포", "mask"), ("언어", "speech"))
    for label, glyph in descriptors:
        d.rounded_rectangle((0, y * k, w * k - 1, (y + box_h) * k), 5 * k, fill=(255, 255, 255),
                            outline=(40, 44, 56), width=k)
        cx, cy = 24 * k, (y + 20) * k
        ink = (40, 44, 56)
        if glyph == "swords":
            for sgn in (-1, 1):
                d.line([(cx - sgn * 12 * k, cy - 12 * k), (cx + sgn * 10 * k, cy + 10 * k)], fill=ink, width=3 * k)
                d.line([(cx + sgn * 5 * k, cy + 11 * k), (cx + sgn * 11 * k, cy + 5 * k)], fill=ink, width=3 * k)
        elif glyph == "mask":
            d.ellipse((cx - 12 * k, cy - 13 * k, cx + 12 * k, cy + 13 * k), outline=ink, width=3 * k)
            d.ellipse((cx - 7 * k, cy - 5 * k, cx - 2 * k, cy + 1 * k), fill=ink)
            d.ellipse((cx + 2 * k, cy - 5 * k, cx + 7 * k, cy + 1 * k), fill=ink)
            d.ellipse((cx - 3 * k, cy + 4 * k, cx + 3 * k, cy + 9 * k), fill=ink)
        else:
            d.rounded_rectangle((cx - 14 * k, cy - 11 * k, cx + 14 * k, cy + 7 * k), 6 * k, outline=ink, width=3 * k)
            d.polygon([(cx - 6 * k, cy + 6 * k), (cx - 10 * k, cy + 13 * k), (cx + 1 * k, cy + 6 * k)], fill=ink)
            d.text((cx, cy - 2 * k), "!", font=font("NotoSans-Bold.ttf", 15 * k), fill=ink, anchor="mm")
        d.text((cx, (y + box_h - 8) * k), label, font=label_font, fill=ink, anchor="mm")
        y += box_h + 4
    save(img.resize((w, h), Image.LANCZOS), os.path.join(out, "ko_mark.png"))


# ---------------------------------------------------------------- channel icons

CHANNELS = {
    "official-web": (64, 160, 255), "wechat": (46, 190, 90), "qq": (40, 170, 235),
    "weibo": (240, 110, 50), "custom-chat": (30, 190, 180), "twitter": (70, 170, 240),
    "facebook": (70, 110, 230), "youtube": (235, 60, 60), "discord": (120, 110, 240),
    "instagram": (220, 70, 150), "lounge": (60, 200, 110),
}


def channel_glyph(name, d, c, r, lw):
    """Draws the symbol of a channel kind around the centre c with radius r."""
    x, y = c, c
    if name == "official-web":
        d.ellipse((x - r, y - r, x + r, y + r), outline=255, width=lw)
        d.ellipse((x - r * 0.45, y - r, x + r * 0.45, y + r), outline=255, width=lw)
        d.line([(x - r, y), (x + r, y)], fill=255, width=lw)
        d.line([(x, y - r), (x, y + r)], fill=255, width=lw)
    elif name in ("wechat", "custom-chat"):
        if name == "wechat":
            d.rounded_rectangle((x - r, y - r * 0.8, x + r, y + r * 0.55), r * 0.45, outline=255, width=lw)
            d.polygon([(x - r * 0.5, y + r * 0.5), (x - r * 0.75, y + r * 1.0), (x - r * 0.05, y + r * 0.5)], fill=255)
            for dx in (-0.45, 0, 0.45):
                d.ellipse((x + dx * r - lw, y - r * 0.12 - lw, x + dx * r + lw, y - r * 0.12 + lw), fill=255)
        else:  # headset
            d.arc((x - r * 0.85, y - r, x + r * 0.85, y + r * 0.7), 180, 360, fill=255, width=lw)
            for sgn in (-1, 1):
                d.rounded_rectangle((x + sgn * r * 0.85 - (lw * 2 if sgn > 0 else 0) - (0 if sgn > 0 else 0),
                                     y - r * 0.15, x + sgn * r * 0.85 + (0 if sgn > 0 else lw * 2), y + r * 0.5),
                                    lw, fill=255)
            d.arc((x - r * 0.85, y - r * 0.3, x + r * 0.5, y + r * 0.95), 20, 100, fill=255, width=lw)
    elif name == "qq":  # paper plane
        d.polygon([(x - r, y - r * 0.05), (x + r, y - r * 0.75), (x + r * 0.35, y + r * 0.85)], outline=255, width=lw)
        d.line([(x + r, y - r * 0.75), (x - r * 0.15, y + r * 0.2), (x - r * 0.1, y + r * 0.8)], fill=255, width=lw)
    elif name == "weibo":  # megaphone
        d.polygon([(x - r * 0.85, y - r * 0.3), (x + r * 0.5, y - r * 0.9), (x + r * 0.5, y + r * 0.9),
                   (x - r * 0.85, y + r * 0.3)], outline=255, width=lw)
        d.line([(x - r * 0.45, y + r * 0.35), (x - r * 0.3, y + r * 0.95)], fill=255, width=lw)
        d.arc((x + r * 0.2, y - r * 0.5, x + r * 1.1, y + r * 0.5), -60, 60, fill=255, width=lw)
    elif name == "twitter":  # a short-message mark: the hash sign
        for t in (-0.35, 0.35):
            d.line([(x + t * r + r * 0.15, y - r * 0.9), (x + t * r - r * 0.15, y + r * 0.9)], fill=255, width=lw)
            d.line([(x - r * 0.85, y + t * r), (x + r * 0.85, y + t * r)], fill=255, width=lw)
    elif name == "facebook":  # two friends: head and shoulders each
        for dx, sc in ((-0.42, 0.8), (0.3, 1.0)):
            hx = x + dx * r
            hr = r * 0.3 * sc
            d.ellipse((hx - hr, y - r * 0.75, hx + hr, y - r * 0.75 + 2 * hr), outline=255, width=lw)
            d.chord((hx - r * 0.6 * sc, y + r * 0.05, hx + r * 0.6 * sc, y + r * 1.45), 180, 360,
                    outline=255, width=lw)
    elif name == "youtube":  # play triangle
        d.polygon([(x - r * 0.55, y - r * 0.8), (x + r * 0.85, y), (x - r * 0.55, y + r * 0.8)], outline=255, width=lw)
        d.polygon([(x - r * 0.25, y - r * 0.35), (x + r * 0.35, y), (x - r * 0.25, y + r * 0.35)], fill=255)
    elif name == "discord":  # game controller
        d.rounded_rectangle((x - r, y - r * 0.55, x + r, y + r * 0.6), r * 0.5, outline=255, width=lw)
        d.line([(x - r * 0.6, y), (x - r * 0.2, y)], fill=255, width=lw)
        d.line([(x - r * 0.4, y - r * 0.2), (x - r * 0.4, y + r * 0.2)], fill=255, width=lw)
        for dx, dy in ((0.35, -0.12), (0.6, 0.15)):
            d.ellipse((x + dx * r - lw, y + dy * r - lw, x + dx * r + lw, y + dy * r + lw), fill=255)
    elif name == "instagram":  # camera
        d.rounded_rectangle((x - r, y - r * 0.6, x + r, y + r * 0.75), r * 0.25, outline=255, width=lw)
        d.rectangle((x - r * 0.35, y - r * 0.85, x + r * 0.25, y - r * 0.6), fill=255)
        d.ellipse((x - r * 0.42, y - r * 0.32, x + r * 0.42, y + r * 0.52), outline=255, width=lw)
    elif name == "lounge":  # a community banner flag
        d.line([(x - r * 0.6, y - r), (x - r * 0.6, y + r)], fill=255, width=lw)
        d.polygon([(x - r * 0.6, y - r * 0.9), (x + r * 0.9, y - r * 0.55), (x - r * 0.6, y - r * 0.1)], outline=255, width=lw)
        d.ellipse((x - r * 0.9, y + r * 0.75, x - r * 0.3, y + r * 1.05), fill=255)


def channel_icons(out):
    w = h = 38
    for name, rgb in CHANNELS.items():
        img = canvas(w, h)
        s = img.size
        m = mask_of(s)
        d = ImageDraw.Draw(m)
        d.ellipse((SS, SS, s[0] - SS, s[1] - SS), outline=255, width=int(1.6 * SS))
        channel_glyph(name, d, s[0] / 2, 9.5 * SS, int(1.8 * SS))
        ground = mask_of(s)
        ImageDraw.Draw(ground).ellipse((SS, SS, s[0] - SS, s[1] - SS), fill=40)
        img = over(img, fill_mask(ground, solid(s, rgb)), fill_mask(m, solid(s, rgb)))
        save(finish(img, w, h), os.path.join(out, f"channel-{name}.png"))
    # QR picture: a placeholder address of this project, black on a white quiet zone
    qr = os.path.join(out, "channel-wechat-qr.png")
    subprocess.run(["qrencode", "-l", "M", "-m", "0", "-s", "1", "-o", qr + ".tmp.png",
                    "https://veldrin.example/community/wechat"], check=True)
    modules = Image.open(qr + ".tmp.png").convert("L")
    os.remove(qr + ".tmp.png")
    side = 160
    scale = side // (modules.width + 4)  # whole pixels per module, at least two modules of quiet zone
    sharp = modules.resize((modules.width * scale, modules.height * scale), Image.NEAREST)
    im = Image.new("RGB", (side, side), (255, 255, 255))
    im.paste(sharp, ((side - sharp.width) // 2, (side - sharp.height) // 2))
    save(im, qr)


def main():
    if sys.argv[1] == "--desktop-icons":
        desktop_icons(sys.argv[2], sys.argv[3])
        return
    out, banners = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    os.makedirs(banners, exist_ok=True)
    for step in (app_icon, app_mask, major_buttons, small_icons, notice_pictures, version_mask,
                 logos, title_artwork, ko_mark, channel_icons):
        step(out)
    scenes.banners(banners)


if __name__ == "__main__":
    main()
