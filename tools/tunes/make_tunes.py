#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the game's four tunes as Standard MIDI Files (format 1, 480 ticks a quarter note).

    python3 tools/tunes/make_tunes.py [folder, by default media/tunes]

All four were composed for the game: a polska in D minor, a march in B-flat, a calm waltz in
F and a folk song in G. Only the Python standard library is used, and the output is the same
on every run, so the .mid files kept in media/tunes/ can always be written again.
"""
import os
import struct
import sys

DIVISION = 480

NOTE_NAMES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}

CHORDS = {"": (0, 4, 7), "m": (0, 3, 7), "7": (0, 4, 7, 10)}


def pitch(name):
    """'C#5' -> 73 (C4 is middle C, 60)."""
    base = NOTE_NAMES[name[0]]
    rest = name[1:]
    while rest and rest[0] in "#b":
        base += 1 if rest[0] == "#" else -1
        rest = rest[1:]
    return 12 * (int(rest) + 1) + base


def melody(text, unit):
    """'D5.3 E5.1 R.2' -> [(pitch or None, length in ticks)], lengths in `unit` ticks."""
    notes = []
    for token in text.split():
        name, length = token.split(".")
        notes.append((None if name == "R" else pitch(name), int(length) * unit))
    return notes


def chord_notes(symbol, low, high):
    """Chord tones of e.g. 'Bb7' or 'C#m', each moved into [low, high]."""
    root = symbol[0]
    rest = symbol[1:]
    if rest[:1] in ("#", "b"):
        root += rest[0]
        rest = rest[1:]
    root_pc = pitch(root + "0") % 12
    notes = []
    for step in CHORDS[rest]:
        note = low + (root_pc + step - low) % 12
        if note > high:
            note -= 12
        notes.append(note)
    return sorted(notes)


def bass_note(symbol, low=40):
    """The chord's root, the lowest one at or above `low`."""
    root = symbol[:2] if symbol[1:2] in ("#", "b") else symbol[:1]
    return low + (pitch(root + "0") - low) % 12


def check_bars(text, unit, bar, harmony):
    """Each '|'-separated bar must fill exactly one bar, one bar per chord."""
    bars = text.split("|")
    assert len(bars) == len(harmony), (len(bars), len(harmony), text[:30])
    for number, notes in enumerate(bars, 1):
        total = sum(length for _, length in melody(notes, unit))
        assert total == bar, f"bar {number} of '{text[:20]}...' lasts {total}, not {bar}"


class Track:
    def __init__(self, name, channel=0, program=None, volume=100, pan=64, reverb=30):
        self.events = []  # (tick, order, bytes)
        self.channel = channel
        self.meta(0, 0x03, name.encode("ascii"))
        if program is not None:
            self.add(0, bytes([0xB0 | channel, 7, volume]))
            self.add(0, bytes([0xB0 | channel, 10, pan]))
            self.add(0, bytes([0xB0 | channel, 91, reverb]))
            self.add(0, bytes([0xC0 | channel, program]))

    def add(self, tick, data, order=1):
        self.events.append((tick, order, data))

    def meta(self, tick, kind, data):
        self.add(tick, bytes([0xFF, kind]) + varlen(len(data)) + data, order=0)

    def note(self, tick, key, length, velocity):
        # Offs sort before ons at the same tick, so repeated notes are heard again.
        self.add(tick, bytes([0x90 | self.channel, key, velocity]), order=2)
        self.add(tick + length, bytes([0x80 | self.channel, key, 0]), order=0)

    def chunk(self, end):
        body = b""
        last = 0
        for tick, _, data in sorted(self.events, key=lambda e: (e[0], e[1])):
            body += varlen(tick - last) + data
            last = tick
        body += varlen(max(end - last, 0)) + b"\xff\x2f\x00"
        return b"MTrk" + struct.pack(">I", len(body)) + body


def varlen(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def song_file(path, bpm, numerator, denominator_power, tracks, end):
    conductor = Track("Tempo")
    conductor.meta(0, 0x51, struct.pack(">I", round(60_000_000 / bpm))[1:])
    conductor.meta(0, 0x58, bytes([numerator, denominator_power, 24, 8]))
    data = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks) + 1, DIVISION)
    data += conductor.chunk(end)
    for track in tracks:
        data += track.chunk(end)
    with open(path, "wb") as out:
        out.write(data)
    seconds = end / DIVISION * 60 / bpm
    print(f"{os.path.basename(path)}: {seconds:.1f} s")


def lay_melody(track, notes, start, accent):
    """Places the notes from `start`; `accent(tick)` gives the velocity. Returns the end."""
    tick = start
    for key, length in notes:
        if key is not None:
            track.note(tick, key, int(length * 0.92), accent(tick))
        tick += length
    return tick


# ------------------------------------------------------------------------------------------
# Polska in D minor: a fiddle over a guitar that stresses the first and third beats.

def polska(path):
    six = DIVISION // 4  # a sixteenth
    bar = 12 * six
    a = ("D5.3 E5.1 F5.2 E5.2 D5.2 A4.2 | Bb4.2 D5.2 G5.4 F5.2 E5.2 | F5.3 G5.1 A5.2 G5.2 F5.2 E5.2 |"
         " D5.2 C#5.2 E5.4 A4.4 | D5.3 E5.1 F5.2 G5.2 A5.2 Bb5.2 | A5.2 G5.2 F5.2 E5.2 D5.2 F5.2 |"
         " E5.2 G5.2 Bb4.2 C#5.2 E5.2 G5.2 | F5.2 E5.2 D5.8")
    b = ("A5.3 Bb5.1 C6.2 A5.2 F5.2 C5.2 | D5.2 F5.2 Bb5.4 A5.2 G5.2 | G5.3 A5.1 Bb5.2 G5.2 E5.2 C5.2 |"
         " F5.2 E5.2 F5.4 C5.4 | D5.3 E5.1 F5.2 D5.2 A5.2 F5.2 | G5.2 E5.2 C#5.2 E5.2 A5.4 |"
         " Bb5.2 A5.2 G5.2 F5.2 E5.2 C#5.2 | D5.4 A4.4 D5.4")
    harmony_a = "Dm Gm Dm A Dm Dm A7 Dm".split()
    harmony_b = "F Bb C F Dm A Gm Dm".split()
    form = [(a, harmony_a), (a, harmony_a), (b, harmony_b), (b, harmony_b)]

    fiddle = Track("Fiol", 0, program=40, volume=110, pan=70, reverb=40)
    guitar = Track("Gitarr", 1, program=24, volume=88, pan=48, reverb=30)
    bass = Track("Cello", 2, program=42, volume=92, pan=60, reverb=30)

    def accent(tick):
        beat = (tick % bar) // (4 * six)
        return 100 if beat == 0 else 92 if beat == 2 else 80

    tick = 0
    for tune, harmony in form:
        check_bars(tune, six, bar, harmony)
        lay_melody(fiddle, melody(tune.replace("|", ""), six), tick, accent)
        for chord in harmony:
            bass.note(tick, bass_note(chord, 38), 4 * six - 20, 96)
            for key in chord_notes(chord, 55, 67):
                guitar.note(tick + 4 * six, key, 3 * six, 66)
                guitar.note(tick + 8 * six, key, 3 * six, 74)
            tick += bar
    song_file(path, 112, 3, 2, [fiddle, guitar, bass], tick + DIVISION)


# ------------------------------------------------------------------------------------------
# March in B-flat with a trio in E-flat: trumpet, trombones on the off-beats, tuba and drums.

def marsch(path):
    six = DIVISION // 4
    bar = 8 * six
    a = ("F4.2 Bb4.2 D5.3 C5.1 | Bb4.2 D5.2 F5.4 | G5.2 F5.2 Eb5.2 D5.2 | C5.4 F4.4 |"
         " F4.2 A4.2 C5.3 Bb4.1 | A4.2 C5.2 Eb5.4 | D5.2 C5.2 Bb4.2 A4.2 | Bb4.4 R.4 |"
         " D5.2 D5.2 Eb5.2 F5.2 | G5.4 Eb5.4 | F5.2 F5.2 D5.2 Bb4.2 | C5.6 R.2 |"
         " Eb5.2 D5.2 C5.2 Bb4.2 | A4.2 Bb4.2 C5.2 A4.2 | Bb4.2 D5.2 C5.2 A4.2 | Bb4.4 Bb3.4")
    trio = ("G4.4 Bb4.4 | Eb5.6 D5.2 | C5.2 Bb4.2 Ab4.2 G4.2 | F4.8 |"
            " F4.4 Ab4.4 | D5.6 C5.2 | Bb4.2 Ab4.2 G4.2 F4.2 | Eb4.8 |"
            " G4.4 Bb4.4 | Eb5.4 G5.4 | F5.2 Eb5.2 D5.2 C5.2 | Bb4.8 |"
            " Ab4.2 C5.2 Eb5.2 Ab5.2 | G5.2 Eb5.2 Bb4.4 | F4.2 A4.2 C5.2 Eb5.2 | D5.4 C5.4")
    harmony_a = "Bb Bb Eb F F F7 F7 Bb Bb Eb Bb F Eb F F7 Bb".split()
    harmony_trio = "Eb Eb Ab Bb Bb7 Bb7 Bb7 Eb Eb Eb Bb Eb Ab Eb F7 F7".split()
    form = [(a, harmony_a), (trio, harmony_trio), (a, harmony_a)]

    trumpet = Track("Trumpet", 0, program=56, volume=104, pan=64, reverb=35)
    trombone = Track("Trombon", 1, program=57, volume=80, pan=44, reverb=30)
    tuba = Track("Tuba", 2, program=58, volume=100, pan=80, reverb=25)
    drums = Track("Trummor", 9, program=0, volume=90, pan=64, reverb=20)

    def accent(tick):
        return 104 if tick % bar == 0 else 96 if tick % bar == 4 * six else 88

    tick = 0
    number = 0
    for tune, harmony in form:
        check_bars(tune, six, bar, harmony)
        lay_melody(trumpet, melody(tune.replace("|", ""), six), tick, accent)
        for chord in harmony:
            root = bass_note(chord, 34)
            tuba.note(tick, root, 3 * six, 100)
            tuba.note(tick + 4 * six, root + 7 if root + 7 <= 46 else root - 5, 3 * six, 90)
            for key in chord_notes(chord, 53, 65):
                trombone.note(tick + 2 * six, key, six + 40, 70)
                trombone.note(tick + 6 * six, key, six + 40, 70)
            drums.note(tick, 36, six, 100)
            drums.note(tick + 4 * six, 36, six, 86)
            drums.note(tick + 2 * six, 38, six, 72)
            drums.note(tick + 6 * six, 38, six, 72)
            if number % 4 == 3:
                for step in (5, 7):
                    drums.note(tick + step * six, 38, six // 2, 58)
            number += 1
            tick += bar
    drums.note(tick, 49, 4 * six, 96)
    trumpet.note(tick, pitch("Bb4"), 4 * six, 100)
    tuba.note(tick, pitch("Bb1"), 4 * six, 100)
    song_file(path, 116, 2, 2, [trumpet, trombone, tuba, drums], tick + 6 * six)


# ------------------------------------------------------------------------------------------
# A calm waltz in F: flute over piano, strings holding the harmony underneath.

def vals(path):
    eighth = DIVISION // 2
    bar = 6 * eighth
    a = ("A4.4 C5.2 | F5.6 | E5.2 D5.2 C5.2 | A4.6 | Bb4.4 D5.2 | G5.6 | F5.2 E5.2 D5.2 | C5.6 |"
         " C5.4 A4.2 | D5.4 Bb4.2 | C5.2 Bb4.2 A4.2 | G4.6 | A4.3 Bb4.1 C5.2 | F5.3 E5.1 D5.2 |"
         " C5.2 G4.2 E5.2 | F5.6")
    b = ("D5.4 E5.2 | F5.4 A5.2 | G5.2 F5.2 E5.2 | D5.6 | C5.4 D5.2 | E5.4 G5.2 | F5.2 E5.2 D5.2 |"
         " C#5.6 | D5.4 F5.2 | Bb5.4 A5.2 | G5.2 F5.2 E5.2 | F5.4 C5.2 | D5.2 C5.2 Bb4.2 |"
         " A4.2 C5.2 F5.2 | E5.4 G4.2 | F5.6")
    harmony_a = "F F C F Bb C7 Dm C F Bb F C F Bb C F".split()
    harmony_b = "Dm Dm C Dm F C Dm A Dm Bb C F Bb F C F".split()
    form = [(a, harmony_a), (b, harmony_b)]

    flute = Track("Flojt", 0, program=73, volume=100, pan=72, reverb=60)
    piano = Track("Piano", 1, program=0, volume=90, pan=56, reverb=50)
    strings = Track("Strakar", 2, program=48, volume=58, pan=64, reverb=70)

    def accent(tick):
        return 84 if tick % bar == 0 else 72

    tick = 0
    for tune, harmony in form:
        check_bars(tune, eighth, bar, harmony)
        lay_melody(flute, melody(tune.replace("|", ""), eighth), tick, accent)
        for chord in harmony:
            piano.note(tick, bass_note(chord, 41), 2 * eighth - 30, 70)
            for key in chord_notes(chord, 57, 68):
                piano.note(tick + 2 * eighth, key, 2 * eighth - 40, 52)
                piano.note(tick + 4 * eighth, key, 2 * eighth - 40, 48)
            for key in chord_notes(chord, 53, 64)[-2:]:
                strings.note(tick, key, bar - 10, 50)
            tick += bar
    for key in chord_notes("F", 53, 64):
        strings.note(tick, key, bar, 46)
    piano.note(tick, pitch("F2"), bar, 60)
    song_file(path, 84, 3, 2, [flute, piano, strings], tick + bar + DIVISION)


# ------------------------------------------------------------------------------------------
# A folk song in G: recorder, picked guitar and bass; verse, refrain, refrain.

def visa(path):
    eighth = DIVISION // 2
    bar = 8 * eighth
    verse = ("D5.2 B4.2 G4.2 B4.2 | A4.3 G4.1 E4.4 | D4.2 G4.2 B4.2 D5.2 | C5.6 R.2 |"
             " E5.2 C5.2 A4.2 C5.2 | B4.3 A4.1 G4.4 | A4.2 B4.2 C5.2 A4.2 | D5.6 R.2 |"
             " D5.2 B4.2 G4.2 B4.2 | A4.3 G4.1 E4.4 | D4.2 F#4.2 A4.2 C5.2 | B4.6 R.2 |"
             " C5.2 E5.2 D5.2 B4.2 | A4.2 C5.2 B4.2 G4.2 | A4.3 B4.1 A4.2 F#4.2 | G4.6 R.2")
    refrain = ("E5.4 E5.2 D5.2 | C5.4 B4.4 | C5.2 D5.2 E5.2 G5.2 | D5.6 R.2 |"
               " E5.4 E5.2 F#5.2 | G5.4 D5.4 | C5.2 B4.2 A4.2 F#4.2 | G4.8")
    harmony_verse = "G Am G C Am Em D7 D G Am D7 G C Am D7 G".split()
    harmony_refrain = "C G C D C G D7 G".split()
    form = [(verse, harmony_verse), (refrain, harmony_refrain), (refrain, harmony_refrain)]

    recorder = Track("Blockflojt", 0, program=74, volume=100, pan=70, reverb=45)
    guitar = Track("Gitarr", 1, program=25, volume=86, pan=50, reverb=35)
    bass = Track("Bas", 2, program=33, volume=90, pan=64, reverb=20)

    def accent(tick):
        return 92 if tick % bar == 0 else 84 if tick % bar == 4 * eighth else 76

    tick = 0
    for tune, harmony in form:
        check_bars(tune, eighth, bar, harmony)
        lay_melody(recorder, melody(tune.replace("|", ""), eighth), tick, accent)
        for chord in harmony:
            root = bass_note(chord, 40)
            bass.note(tick, root, 3 * eighth, 90)
            bass.note(tick + 4 * eighth, root + 7 if root + 7 <= 52 else root - 5, 3 * eighth, 80)
            tones = chord_notes(chord, 55, 67)
            for step, key in enumerate([tones[0], tones[1], tones[2], tones[1]] * 2):
                guitar.note(tick + step * eighth, key, eighth + 60, 64 if step % 2 else 72)
            tick += bar
    song_file(path, 104, 4, 2, [recorder, guitar, bass], tick + DIVISION)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "media", "tunes")
    polska(os.path.join(folder, "polska.mid"))
    marsch(os.path.join(folder, "marsch.mid"))
    vals(os.path.join(folder, "vals.mid"))
    visa(os.path.join(folder, "visa.mid"))


if __name__ == "__main__":
    main()
