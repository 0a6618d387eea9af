#!/usr/bin/python3
"""Quiet first note from sample 0, then louder notes; written as 16-bit and
as 24-bit (rounded down and with triangular dither, several seeds), each
transcribed; files whose first note differs between copies are kept."""
import numpy as np, subprocess, sys, os, wave, struct, random, shutil

TOOL = os.environ.get('TRANSCRIBE', os.path.join(os.path.dirname(__file__), '..', 'build', 'bin', 'transcribe'))
OUT = os.environ.get('OUT', os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'build', 'bench_data', 'sample_widths'))
ENGINE = os.environ.get('ENGINE', 'harmonic-groups')

def tone_mix(rate, notes, frames, harmonics):
    mix = np.zeros(frames)
    for onset, offset, pitch, amp in notes:
        f = 440.0 * 2 ** ((pitch - 69) / 12)
        length = offset - onset
        first = int(onset * rate)
        n = min(int(length * rate), frames - first)
        t = np.arange(n) / rate
        env = np.minimum.reduce([np.ones(n), t / 0.01, (length - t) / 0.02])
        v = sum(np.sin(2 * np.pi * h * f * t) / (h * h) for h in range(1, harmonics + 1))
        mix[first:first + n] += amp * env * v
    return mix

def write(path, rate, x, bits, dither_seed=None):
    full = 2.0 ** (bits - 1)
    d = 0.0
    if dither_seed is not None:
        r = np.random.default_rng(dither_seed)
        d = r.random(len(x)) - r.random(len(x)) + 0.5
    q = np.clip(np.floor(x * full + d), -full, full - 1).astype(np.int64)
    if bits == 16:
        data = q.astype('<i2').tobytes()
    else:
        b = q.astype('<i4').view(np.uint8).reshape(-1, 4)[:, :3]
        data = b.tobytes()
    with wave.open(path, 'wb') as w:
        w.setnchannels(1); w.setsampwidth(bits // 8); w.setframerate(rate); w.writeframes(data)

def transcribe(path):
    out = subprocess.run([TOOL, '--engine', ENGINE, '--cores', '1', path], capture_output=True, text=True).stdout
    notes = []
    for line in out.splitlines():
        p = line.split(',')
        if len(p) == 4:
            try: notes.append((float(p[0]), float(p[1]), int(p[2])))
            except ValueError: pass
    return notes

def main(start, count, seeds=4):
    found = 0
    tmp = f'/tmp/wd3-{os.getpid()}'
    os.makedirs(tmp, exist_ok=True)
    for k in range(start, start + count):
        rnd = random.Random(k)
        rate = rnd.choice([22050, 44100])
        harm = rnd.choice([1, 2, 3, 4])
        q_len = rnd.uniform(0.2, 0.6)
        notes = [(0.0, q_len, rnd.randint(55, 79), rnd.uniform(0.015, 0.04))]
        t = q_len + rnd.uniform(0.0, 0.15)
        for _ in range(rnd.randint(2, 4)):
            l = rnd.uniform(0.3, 0.6)
            notes.append((t, t + l, rnd.randint(55, 79), rnd.uniform(0.2, 0.4)))
            t += l + rnd.uniform(0.05, 0.15)
        x = tone_mix(rate, notes, int((t + 0.3) * rate), harm)
        copies = {'16': (16, None), '24-down': (24, None)}
        for s in range(seeds): copies[f'24-dither{s}'] = (24, 1000 + s)
        results = {}
        for name, (bits, seed) in copies.items():
            p = f'{tmp}/{name}.wav'
            write(p, rate, x, bits, seed)
            results[name] = transcribe(p)
        firsts = {n: (r[0][2] if r else None, round(r[0][0], 3) if r else None) for n, r in results.items()}
        pitches = {v[0] for v in firsts.values()}
        counts = {len(r) for r in results.values()}
        # The first notes agree when their pitches do and their onsets lie
        # within a block (1024 samples at 44100 Hz, 512 at 22050).
        ref = firsts['16']
        first_differs = any(v[0] != ref[0] or (v[1] is not None and abs(v[1] - ref[1]) > 0.0233) for v in firsts.values())
        tag = 'FIRST' if first_differs else 'DIFF' if len(counts) > 1 else 'same'
        print(k, tag, rate, harm, [(round(a, 3), round(b, 3), p, round(g, 3)) for a, b, p, g in notes], firsts if tag != 'same' else firsts['16'], flush=True)
        if tag != 'same':
            found += first_differs
            d = f'{OUT}/case{k}'
            os.makedirs(d, exist_ok=True)
            for name, (bits, seed) in copies.items():
                write(f'{d}/{name}.wav', rate, x, bits, seed)
            with open(f'{d}/notes.txt', 'w') as f:
                f.write(repr(dict(rate=rate, harmonics=harm, notes=notes)) + '\n')
                for n, r in results.items(): f.write(f'{n}: {r}\n')
    shutil.rmtree(tmp, ignore_errors=True)
    print('first note differs in', found, 'of', count)

if __name__ == '__main__':
    main(int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]) if len(sys.argv) > 3 else 4)
