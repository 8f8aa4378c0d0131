"""The accuracy figures and map of docs/accuracy.md, from the project's runs.

hovra's geoid height N on PROJ's EGM96 grid (installed with `hovra install`),
with each of its interpolations (`hovra height --interpolation`), against two
references on the same grid nodes:
  - PROJ's bilinear vertical shift: pyproj with
    +proj=vgridshift +grids=GTX +multiplier=1 (N itself; PROJ's default
    multiplier of -1 gives h - N, the orthometric height of h = 0);
  - a bicubic interpolation of the GTX nodes computed here: Keys' cubic
    convolution (a = -0.5, Catmull-Rom) on the 4 x 4 nodes around the
    position, longitudes wrapping round, rows beyond a pole taken from the
    other side of it (180 degrees of longitude away).
Statistics over POSITIONS positions uniform on the sphere (fixed seed);
the maps (of the default, quadratic, interpolation) on a 0.2-degree lattice
of positions, each 1-degree pixel showing the difference of largest size
among its 25 positions. The jumps: for each interpolation, the change of N
across the half-node lines of each axis (from 1e-7 degrees before a line to
1e-7 after it) at CROSSINGS random places, and a profile across a few of
them over Hawaii. Writes OUT_DIR/accuracy_figures.md,
OUT_DIR/accuracy_map.png and OUT_DIR/interpolation_profile.png, and prints
the figures.

Usage: accuracy_pictures.py HOVRA GRID_DIR GTX OUT_DIR [POSITIONS]
"""
import os
import struct
import subprocess
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
import pyproj  # noqa: E402

SEED = 20261225


def read_gtx(path):
    """The GTX header (south, west, dlat, dlon, rows, cols) and its nodes."""
    with open(path, "rb") as f:
        data = f.read()
    south, west, dlat, dlon = struct.unpack(">4d", data[:32])
    rows, cols = struct.unpack(">2i", data[32:40])
    nodes = np.frombuffer(data, dtype=">f4", count=rows * cols, offset=40)
    return (south, west, dlat, dlon, rows, cols), nodes.astype(np.float64).reshape(rows, cols)


def keys_weights(t):
    """Keys' cubic convolution weights (a = -0.5) of the nodes at -1, 0, 1, 2."""
    t2, t3 = t * t, t * t * t
    return (
        -0.5 * t3 + t2 - 0.5 * t,
        1.5 * t3 - 2.5 * t2 + 1.0,
        -1.5 * t3 + 2.0 * t2 + 0.5 * t,
        0.5 * t3 - 0.5 * t2,
    )


def bicubic(header, nodes, lon, lat):
    south, west, dlat, dlon, rows, cols = header
    # The GTX covers the whole turn with cols columns (no repeated column).
    x = np.mod(lon - west, 360.0) / dlon
    y = (lat - south) / dlat
    x0 = np.floor(x).astype(np.int64)
    y0 = np.minimum(np.floor(y).astype(np.int64), rows - 2)
    wx = keys_weights(x - x0)
    wy = keys_weights(y - y0)
    result = np.zeros_like(lon)
    half_turn = int(round(180.0 / dlon))
    for j in range(4):
        r = y0 - 1 + j
        shift = np.where((r < 0) | (r > rows - 1), half_turn, 0)
        r = np.where(r < 0, -r, np.where(r > rows - 1, 2 * (rows - 1) - r, r))
        row = np.zeros_like(lon)
        for i in range(4):
            c = np.mod(x0 - 1 + i + shift, cols)
            row += wx[i] * nodes[r, c]
        result += wy[j] * row
    return result


KINDS = ("quadratic", "bilinear", "bicubic")
CROSSINGS = 200000


def hovra_heights(hovra, grid_dir, lon, lat, work, kind="quadratic"):
    """N from `hovra height --input` on the positions, as the program prints it."""
    positions = os.path.join(work, "positions.txt")
    np.savetxt(positions, np.column_stack([lon, lat]), fmt="%.17g")
    out = os.path.join(work, "heights.tsv")
    with open(out, "w") as f:
        subprocess.run(
            [hovra, "height", "--input", positions, "--dir", grid_dir, "--decimals", "exact",
             "--interpolation", kind],
            stdout=f, check=True,
        )
    table = pd.read_csv(out, sep="\t", header=None, names=["lon", "lat", "N", "grid"])
    if len(table) != len(lon) or (table["grid"] != "egm96_15.g1").any():
        sys.exit("hovra height: not every position was answered by egm96_15.g1")
    return table["N"].to_numpy(dtype=np.float64)


def largest_per_degree(m):
    """The 900 x 1800 lattice as 180 x 360 one-degree pixels, each the value
    of largest size among its 5 x 5 positions."""
    blocks = m.reshape(180, 5, 360, 5).transpose(0, 2, 1, 3).reshape(180, 360, 25)
    pick = np.argmax(np.abs(blocks), axis=2)
    return np.take_along_axis(blocks, pick[..., None], axis=2)[..., 0]


def summary(d):
    a = np.abs(d)
    return a.max(), np.sqrt(np.mean(d * d)), int(np.argmax(a))


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    hovra, grid_dir, gtx, out_dir = sys.argv[1:5]
    count = int(sys.argv[5]) if len(sys.argv) > 5 else 1000000
    header, nodes = read_gtx(gtx)
    proj = pyproj.Transformer.from_pipeline("+proj=vgridshift +grids=%s +multiplier=1" % gtx)

    def references(lon, lat):
        _, _, n_proj = proj.transform(lon, lat, np.zeros_like(lon))
        return np.asarray(n_proj, dtype=np.float64), bicubic(header, nodes, lon, lat)

    rng = np.random.default_rng(SEED)
    lon = rng.uniform(-180.0, 180.0, count)
    lat = np.degrees(np.arcsin(rng.uniform(-1.0, 1.0, count)))
    map_lon, map_lat = np.meshgrid(np.arange(1800) * 0.2 - 179.9, 89.9 - np.arange(900) * 0.2)
    map_lon, map_lat = map_lon.ravel(), map_lat.ravel()
    # Crossings of the half-node lines: along latitude (a line of constant
    # latitude half-way between two rows) and along longitude.
    _, _, dlat, dlon, _, _ = header
    crossing_lon = rng.uniform(-180.0, 180.0, CROSSINGS)
    crossing_lat = np.degrees(np.arcsin(rng.uniform(-0.999, 0.999, CROSSINGS)))
    lines_lat = (np.floor((crossing_lat + 90.0) / dlat) + 0.5) * dlat - 90.0
    lines_lon = (np.floor((crossing_lon + 180.0) / dlon) + 0.5) * dlon - 180.0
    step = 1e-7
    jump_lon = np.concatenate([crossing_lon, crossing_lon, lines_lon - step, lines_lon + step])
    jump_lat = np.concatenate([lines_lat - step, lines_lat + step, crossing_lat, crossing_lat])
    profile_lon = np.linspace(-156.2, -154.8, 2801)
    profile_lat = np.full_like(profile_lon, 19.6)
    with tempfile.TemporaryDirectory() as work:
        n_kind = {k: hovra_heights(hovra, grid_dir, lon, lat, work, k) for k in KINDS}
        m_hovra = hovra_heights(hovra, grid_dir, map_lon, map_lat, work)
        jumps = {}
        profiles = {}
        for k in KINDS:
            n = hovra_heights(hovra, grid_dir, jump_lon, jump_lat, work, k).reshape(4, CROSSINGS)
            jumps[k] = (np.abs(n[1] - n[0]), np.abs(n[3] - n[2]))
            profiles[k] = hovra_heights(hovra, grid_dir, profile_lon, profile_lat, work, k)
    n_hovra = n_kind["quadratic"]
    n_proj, n_cubic = references(lon, lat)
    m_proj, m_cubic = references(map_lon, map_lat)

    pairs = [
        ("hovra - PROJ bilinear", n_hovra - n_proj, m_hovra - m_proj),
        ("hovra - bicubic", n_hovra - n_cubic, m_hovra - m_cubic),
        ("PROJ bilinear - bicubic", n_proj - n_cubic, m_proj - m_cubic),
    ]
    kind_pairs = []
    for k in KINDS:
        kind_pairs.append(("hovra %s - PROJ bilinear" % k, n_kind[k] - n_proj))
        kind_pairs.append(("hovra %s - bicubic reference" % k, n_kind[k] - n_cubic))
    kind_pairs.append(("PROJ bilinear - bicubic reference", n_proj - n_cubic))
    lines = [
        "<!-- Written by docs/make_pictures.sh (docs/accuracy_pictures.py); do not edit. -->",
        "",
        "Geoid height N on EGM96 (15-minute grid, `%s`), {:,} positions uniform on the sphere "
        "(seed %d), metres; the README's figures are these:".format(count)
        % (os.path.basename(gtx), SEED),
        "",
        "| difference | largest abs. | RMS | median abs. | 99th percentile abs. "
        "| largest at (lon, lat) |",
        "|---|---|---|---|---|---|",
    ]
    for name, d in kind_pairs:
        largest, rms, at = summary(d)
        median, p99 = np.percentile(np.abs(d), [50, 99])
        lines.append("| %s | %.6f | %.6f | %.6f | %.6f | %.2f, %.2f |"
                     % (name, largest, rms, median, p99, lon[at], lat[at]))
    lines += [
        "",
        "Jumps of N across the half-node lines (from %g degrees before a line to %g after "
        "it), %d random crossings of each axis's lines, metres:" % (step, step, CROSSINGS),
        "",
        "| interpolation | across latitude lines: largest | RMS "
        "| across longitude lines: largest | RMS |",
        "|---|---|---|---|---|",
    ]
    for k in KINDS:
        across_lat, across_lon = jumps[k]
        lines.append("| %s | %.3g | %.3g | %.3g | %.3g |"
                     % (k, across_lat.max(), np.sqrt(np.mean(across_lat ** 2)),
                        across_lon.max(), np.sqrt(np.mean(across_lon ** 2))))
    text = "\n".join(lines) + "\n"
    print(text)
    with open(os.path.join(out_dir, "accuracy_figures.md"), "w") as f:
        f.write(text)

    limit = max(np.percentile(np.abs(m), 99.9) for _, _, m in pairs)
    fig, axes = plt.subplots(3, 1, figsize=(8, 11), constrained_layout=True)
    for ax, (name, _, m) in zip(axes, pairs):
        image = ax.imshow(largest_per_degree(m.reshape(900, 1800)), extent=(-180, 180, -90, 90), cmap="RdBu_r",
                          vmin=-limit, vmax=limit, interpolation="nearest")
        largest, rms, _ = summary(m)
        ax.set_title("%s: largest %.3f m, RMS %.4f m on the lattice"
                     % (name, largest, rms))
        ax.set_xticks(range(-180, 181, 30))
        ax.set_yticks(range(-90, 91, 30))
        ax.grid(color="0.5", linewidth=0.4)
        fig.colorbar(image, ax=ax, shrink=0.8, label="metres (clipped)")
    fig.suptitle("Maps and their titles: the 0.2-degree lattice, {:,} nodes (each pixel the "
                 "largest of its degree).\nThe tables and the README: {:,} positions uniform on "
                 "the sphere (seed {}).".format(map_lon.size, count, SEED), fontsize=9)
    save_small_png(fig, os.path.join(out_dir, "accuracy_map.png"))

    fig, ax = plt.subplots(figsize=(8, 4), constrained_layout=True)
    for k, style in zip(KINDS, ("-", "--", ":")):
        ax.plot(profile_lon, profiles[k], style, label=k, linewidth=1.2)
    nodes_lon = np.arange(np.ceil(profile_lon[0] / dlon), np.floor(profile_lon[-1] / dlon) + 1) * dlon
    for x in nodes_lon:
        ax.axvline(x, color="0.8", linewidth=0.6)
        ax.axvline(x + 0.5 * dlon, color="0.8", linewidth=0.6, linestyle=":")
    ax.set_xlabel("longitude (degrees), latitude 19.6 N; grey: node lines, dotted: half-node lines")
    ax.set_ylabel("N (metres)")
    ax.set_title("EGM96 across Hawaii: the quadratic window steps at half-node lines")
    ax.legend()
    save_small_png(fig, os.path.join(out_dir, "interpolation_profile.png"))


def save_small_png(fig, path):
    """The figure as a PNG of at most 256 colours, to keep the repository small."""
    import io

    from PIL import Image

    buffer = io.BytesIO()
    fig.savefig(buffer, format="png", dpi=80)
    buffer.seek(0)
    Image.open(buffer).convert("RGB").quantize(256).save(path, optimize=True)


if __name__ == "__main__":
    main()
