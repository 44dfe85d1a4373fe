// Prints the reference table for the terrain noise test: OpenSimplex2 with an FBm fractal as
// computed by the npm package fastnoise-lite (its JavaScript port, in double precision).
// The package only serves as an oracle here; the engine has its own implementation.
//
//   dir=$(mktemp -d) && (cd "$dir" && npm install --no-save fastnoise-lite@1.1.1) &&
//   (cd "$dir" && node /path/to/tools/noise_reference.mjs) > tests/engine/terrain/noise_reference.txt
import { pathToFileURL } from "node:url";
import path from "node:path";

const entry = path.join(process.cwd(), "node_modules", "fastnoise-lite", "FastNoiseLite.js");
const { default: FastNoiseLite } = await import(pathToFileURL(entry).href);

// seed, frequency, octaves, lacunarity, gain
const settings = [
    [1337, 0.02, 4, 2.0, 0.5],
    [1337, 0.02, 1, 2.0, 0.5],
    [0, 0.05, 3, 2.0, 0.5],
    [-7, 0.013, 6, 2.0, 0.5],
    [123456789, 0.1, 2, 2.3, 0.6],
    [42, 0.035, 5, 1.8, -0.45],
    [2024, 1.0, 1, 2.0, 0.5],
];
// Points off and on the lattice, both signs, near and far from the origin.
const points = [
    [0, 0], [1, 0], [0, 1], [-1, -1], [3.25, -7.5], [-12.75, 4.125], [50, 50], [-50, 50],
    [99.9, -0.1], [-250.5, -333.25], [512, -768], [17.5, 17.5], [-2, -3], [640.125, 0.875],
];

console.log("# seed frequency octaves lacunarity gain x y value");
for (const [seed, frequency, octaves, lacunarity, gain] of settings) {
    const noise = new FastNoiseLite(seed);
    noise.SetFrequency(frequency);
    noise.SetNoiseType(FastNoiseLite.NoiseType.OpenSimplex2);
    noise.SetFractalType(FastNoiseLite.FractalType.FBm);
    noise.SetFractalOctaves(octaves);
    noise.SetFractalLacunarity(lacunarity);
    noise.SetFractalGain(gain);
    for (const [x, y] of points) {
        // The engine computes in float: far out at a high frequency its input rounding alone
        // moves the value by about 1e-4, so such points would test float, not the noise.
        if (Math.abs(x * frequency) + Math.abs(y * frequency) > 200) {
            continue;
        }
        const value = noise.GetNoise(x, y);
        console.log([seed, frequency, octaves, lacunarity, gain, x, y, value.toPrecision(12)].join(" "));
    }
}
