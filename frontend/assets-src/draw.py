"""Small drawing kit shared by the picture generators: supersampled canvases, gradients, glows
and gradient-filled text (Pillow with the Raqm layout engine, so Thai and Hangul are shaped)."""
import numpy as np
from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

SS = 4  # supersampling factor of every vector drawing

NOTO = "/usr/share/fonts/truetype/noto/"
NOTO_OT = "/usr/share/fonts/opentype/noto/"
CJK_INDEX = {"ja": 0, "ko": 1, "sc": 2, "tc": 3}

GOLD = [(0.0, (255, 244, 200)), (0.45, (247, 198, 78)), (0.75, (214, 146, 40)),
        (1.0, (255, 222, 140))]
GOLD_BUTTON = [(0.0, (248, 210, 112)), (0.12, (228, 164, 56)), (0.55, (184, 112, 24)),
               (0.9, (144, 82, 16)), (1.0, (188, 124, 36))]
GREY_BUTTON = [(0.0, (176, 182, 194)), (0.12, (140, 147, 160)), (0.55, (108, 114, 128)),
               (0.9, (80, 85, 97)), (1.0, (104, 110, 122))]


def font(name, size, index=0):
    path = name if name.startswith("/") else (NOTO_OT + name if name.endswith(".ttc") else NOTO + name)
    return ImageFont.truetype(path, size, index=index, layout_engine=ImageFont.Layout.RAQM)


def cjk_font(weight, lang, size, serif=True):
    fam = "NotoSerifCJK" if serif else "NotoSansCJK"
    return font(f"{fam}-{weight}.ttc", size, CJK_INDEX[lang])


def canvas(w, h, ss=SS):
    return Image.new("RGBA", (w * ss, h * ss), (0, 0, 0, 0))


def finish(img, w, h):
    return img.resize((w, h), Image.LANCZOS)


def lerp_stops(stops, t):
    """Colour at positions t (array in 0..1) along the gradient stops -> float array (..., 3)."""
    t = np.clip(t, 0.0, 1.0)
    pos = np.array([s[0] for s in stops])
    cols = np.array([s[1] for s in stops], dtype=np.float64)
    out = np.empty(t.shape + (3,))
    for c in range(3):
        out[..., c] = np.interp(t, pos, cols[:, c])
    return out


def vertical_gradient(w, h, stops, y0=0, y1=None):
    y1 = h if y1 is None else y1
    t = (np.arange(h)[:, None] - y0) / max(1, (y1 - y0))
    rgb = lerp_stops(stops, np.repeat(t, w, axis=1))
    return Image.fromarray(rgb.astype(np.uint8), "RGB")


def fill_mask(mask, colour_img, opacity=1.0):
    """RGBA layer: colour_img where mask (L) is set."""
    layer = colour_img.convert("RGBA")
    a = mask if opacity == 1.0 else mask.point(lambda v: int(v * opacity))
    layer.putalpha(a)
    return layer


def solid(size, rgb):
    return Image.new("RGB", size, rgb)


def glow(mask, radius, rgb, strength=1.0):
    blurred = mask.filter(ImageFilter.GaussianBlur(radius))
    if strength != 1.0:
        blurred = blurred.point(lambda v: min(255, int(v * strength)))
    return fill_mask(blurred, solid(mask.size, rgb))


def over(base, *layers):
    for layer in layers:
        base = Image.alpha_composite(base, layer)
    return base


def mask_of(size):
    return Image.new("L", size, 0)


def text_mask(size, text, fnt, xy, anchor="mm", stroke=0):
    m = mask_of(size)
    ImageDraw.Draw(m).text(xy, text, font=fnt, fill=255, anchor=anchor, stroke_width=stroke,
                           stroke_fill=255)
    return m


def fit_font(make, text, max_w, size, min_size=8):
    """Largest font (make(size)) up to size whose text is at most max_w wide."""
    while size > min_size:
        f = make(size)
        l, t, r, b = f.getbbox(text)
        if r - l <= max_w:
            return f
        size -= 1
    return make(min_size)


def fancy_text(img, text, fnt, xy, stops, anchor="mm", outline=0, outline_rgb=(40, 20, 4),
               glow_radius=0, glow_rgb=(255, 200, 90), glow_strength=1.0, shadow=0):
    """Draws gradient-filled text with an optional outline, drop shadow and outer glow."""
    size = img.size
    m = text_mask(size, text, fnt, xy, anchor)
    bbox = m.getbbox() or (0, 0, size[0], size[1])
    grad = vertical_gradient(size[0], size[1], stops, bbox[1], bbox[3])
    layers = []
    if glow_radius:
        layers.append(glow(m, glow_radius, glow_rgb, glow_strength))
    if shadow:
        sm = ImageChops.offset(text_mask(size, text, fnt, xy, anchor, stroke=outline), 0, shadow)
        layers.append(fill_mask(sm.filter(ImageFilter.GaussianBlur(shadow)), solid(size, (0, 0, 0)), 0.8))
    if outline:
        om = text_mask(size, text, fnt, xy, anchor, stroke=outline)
        layers.append(fill_mask(om, solid(size, outline_rgb)))
    layers.append(fill_mask(m, grad))
    return over(img, *layers)


def rounded_mask(size, box, radius, width=0):
    m = mask_of(size)
    d = ImageDraw.Draw(m)
    if width:
        d.rounded_rectangle(box, radius, outline=255, width=width)
    else:
        d.rounded_rectangle(box, radius, fill=255)
    return m


def polygon_mask(size, points, width=0):
    m = mask_of(size)
    d = ImageDraw.Draw(m)
    if width:
        d.line(list(points) + [points[0]], fill=255, width=width, joint="curve")
    else:
        d.polygon(points, fill=255)
    return m


def chamfer(box, c):
    """Points of a rectangle with cut corners."""
    x0, y0, x1, y1 = box
    return [(x0 + c, y0), (x1 - c, y0), (x1, y0 + c), (x1, y1 - c), (x1 - c, y1), (x0 + c, y1),
            (x0, y1 - c), (x0, y0 + c)]


def diamond(cx, cy, rx, ry):
    return [(cx, cy - ry), (cx + rx, cy), (cx, cy + ry), (cx - rx, cy)]


def save(img, path, palette=False):
    """Writes a PNG; palette=True reduces a large picture to 256 colours (with alpha) by
    libimagequant with dithering, a quarter of the size without a visible difference."""
    if palette:
        img = img.quantize(256, method=Image.Quantize.LIBIMAGEQUANT, dither=Image.Dither.FLOYDSTEINBERG)
    img.save(path, optimize=True)
