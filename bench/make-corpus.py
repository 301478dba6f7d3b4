#!/usr/bin/python3
"""Builds the benchmark folders under CACHE (default build-bench/bench-corpus).

library/      2,000 tagged files in 20 sub-folders: MP3 (ID3v2.3 and 2.4, CBR and VBR, some with
              an ID3v1 block), M4A (moov first and moov last), FLAC and Ogg Vorbis; one in five
              carries a cover picture.
sizes/S/F/    files of format F (mp3 m4a flac aiff wav ogg) of about S (1mb, 100mb), each with a
              tag that leaves room for a small change (ID3 padding, an MP4 free atom, a FLAC
              padding block, an ID3 chunk at the end of AIFF and WAVE files).
small/        2,000 MP3s of about 1 s in 20 sub-folders, each with an ID3v2.4 tag and 1,024 bytes of
              padding: a new title fits the tag's room, so every change is written in place.

Audio is made with /usr/bin/ffmpeg, tags are written with mutagen (an independent writer), so the
folders do not depend on the library they measure. A stamp file holds a digest of this script;
when it matches, nothing is rebuilt.
"""
import hashlib
import os
import shutil
import subprocess
import sys

import mutagen.aiff
import mutagen.flac
import mutagen.id3
import mutagen.mp4
import mutagen.oggvorbis
import mutagen.wave

FFMPEG = "/usr/bin/ffmpeg"
FOLDERS = 20
FILES_PER_FOLDER = 100
SIZE_COUNTS = {"1mb": 10, "100mb": 3}
SMALL_PADDING = 1024
GENRES = ["Rock", "Jazz", "Classical", "Pop", "Electronic", "Folk", "Blues", "Ambient"]


def ffmpeg(*args):
    subprocess.run([FFMPEG, "-v", "error", "-y", *args], check=True, stdin=subprocess.DEVNULL)


def noise(seconds):
    return ["-f", "lavfi", "-i", f"anoisesrc=d={seconds}:c=pink:a=0.3:r=44100", "-ac", "2"]


def make_seeds(seeds):
    """Short untagged audio files, two lengths per kind."""
    os.makedirs(seeds, exist_ok=True)
    for seconds in (6, 20):
        s = str(seconds)
        ffmpeg(*noise(seconds), "-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0",
               f"{seeds}/cbr{s}.mp3")
        ffmpeg(*noise(seconds), "-c:a", "libmp3lame", "-q:a", "2", "-id3v2_version", "0", f"{seeds}/vbr{s}.mp3")
        ffmpeg(*noise(seconds), "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", f"{seeds}/front{s}.m4a")
        ffmpeg(*noise(seconds), "-c:a", "aac", "-b:a", "128k", f"{seeds}/back{s}.m4a")
        ffmpeg(*noise(seconds), "-ar", "22050", "-c:a", "flac", f"{seeds}/a{s}.flac")
        ffmpeg(*noise(seconds), "-c:a", "libvorbis", "-q:a", "3", f"{seeds}/a{s}.ogg")
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=300x300:rate=1", "-frames:v", "1", "-q:v", "4",
           f"{seeds}/cover.jpg")


def fields(folder, index):
    return {
        "title": f"Track {index + 1:03d} of folder {folder + 1}",
        "artist": f"Artist {(folder * 7 + index) % 40:02d}",
        "album": f"Album {folder + 1:02d}",
        "genre": GENRES[(folder + index) % len(GENRES)],
        "year": str(1970 + (folder + index) % 50),
        "track": index + 1,
        "tracks": FILES_PER_FOLDER,
        "comment": "made for the benchmarks",
    }


def tag_mp3(path, f, version, v1, cover, padding=None):
    tags = mutagen.id3.ID3()
    tags.add(mutagen.id3.TIT2(encoding=3, text=f["title"]))
    tags.add(mutagen.id3.TPE1(encoding=3, text=f["artist"]))
    tags.add(mutagen.id3.TALB(encoding=3, text=f["album"]))
    tags.add(mutagen.id3.TCON(encoding=3, text=f["genre"]))
    tags.add(mutagen.id3.TRCK(encoding=3, text=f"{f['track']}/{f['tracks']}"))
    tags.add(mutagen.id3.COMM(encoding=3, lang="eng", desc="", text=f["comment"]))
    if version == 4:
        tags.add(mutagen.id3.TDRC(encoding=3, text=f["year"]))
    else:
        tags.add(mutagen.id3.TYER(encoding=3, text=f["year"]))
    if cover:
        tags.add(mutagen.id3.APIC(encoding=0, mime="image/jpeg", type=3, desc="", data=cover))
    tags.save(path, v2_version=version, v1=2 if v1 else 0, padding=padding)


def tag_mp4(path, f, cover, padding=None):
    m = mutagen.mp4.MP4(path)
    m["\xa9nam"] = f["title"]
    m["\xa9ART"] = f["artist"]
    m["\xa9alb"] = f["album"]
    m["\xa9gen"] = f["genre"]
    m["\xa9day"] = f["year"]
    m["\xa9cmt"] = f["comment"]
    m["trkn"] = [(f["track"], f["tracks"])]
    if cover:
        m["covr"] = [mutagen.mp4.MP4Cover(cover, imageformat=mutagen.mp4.MP4Cover.FORMAT_JPEG)]
    m.save(padding=padding)


def vorbis_fields(target, f):
    target["TITLE"] = f["title"]
    target["ARTIST"] = f["artist"]
    target["ALBUM"] = f["album"]
    target["GENRE"] = f["genre"]
    target["DATE"] = f["year"]
    target["TRACKNUMBER"] = str(f["track"])
    target["TRACKTOTAL"] = str(f["tracks"])
    target["COMMENT"] = f["comment"]


def tag_flac(path, f, cover, padding=None):
    m = mutagen.flac.FLAC(path)
    vorbis_fields(m, f)
    if cover:
        picture = mutagen.flac.Picture()
        picture.type, picture.mime, picture.data = 3, "image/jpeg", cover
        m.add_picture(picture)
    m.save(padding=padding)


def tag_ogg(path, f, padding=None):
    m = mutagen.oggvorbis.OggVorbis(path)
    vorbis_fields(m, f)
    m.save(padding=padding)


def tag_iff(path, f, kind, padding=None):
    m = kind(path)
    if m.tags is None:
        m.add_tags()
    m.tags.add(mutagen.id3.TIT2(encoding=3, text=f["title"]))
    m.tags.add(mutagen.id3.TPE1(encoding=3, text=f["artist"]))
    m.tags.add(mutagen.id3.TALB(encoding=3, text=f["album"]))
    m.tags.add(mutagen.id3.TRCK(encoding=3, text=f"{f['track']}/{f['tracks']}"))
    m.save(padding=padding)


# One folder's 100 files, by position: 55 MP3, 20 M4A, 15 FLAC, 10 Ogg.
def kind_of(index):
    slot = index % 20
    if slot < 11:
        return "mp3", ["v3-cbr", "v3-vbr", "v4-cbr", "v4-vbr"][index % 4]
    if slot < 15:
        return "m4a", "front" if index % 2 else "back"
    if slot < 18:
        return "flac", ""
    return "ogg", ""


def make_library(seeds, library):
    cover = open(f"{seeds}/cover.jpg", "rb").read()
    for folder in range(FOLDERS):
        folder_path = f"{library}/Folder {folder + 1:02d}"
        os.makedirs(folder_path, exist_ok=True)
        for index in range(FILES_PER_FOLDER):
            kind, variant = kind_of(index)
            seconds = 20 if (folder + index) % 3 == 0 else 6
            f = fields(folder, index)
            art = cover if (folder + index) % 5 == 0 else None
            path = f"{folder_path}/{index + 1:03d} {f['title']}.{kind}"
            if kind == "mp3":
                seed = f"{seeds}/{variant[3:]}{seconds}.mp3"
                shutil.copyfile(seed, path)
                tag_mp3(path, f, 3 if variant.startswith("v3") else 4, index % 3 == 0, art)
            elif kind == "m4a":
                shutil.copyfile(f"{seeds}/{variant}{seconds}.m4a", path)
                tag_mp4(path, f, art)
            elif kind == "flac":
                shutil.copyfile(f"{seeds}/a{seconds}.flac", path)
                tag_flac(path, f, art)
            else:
                shutil.copyfile(f"{seeds}/a{seconds}.ogg", path)
                tag_ogg(path, f)


def make_sizes(work, sizes):
    """One master per format and size, then tagged copies."""
    os.makedirs(work, exist_ok=True)
    # About 1 MB of each format; the 100 MB ones repeat the same stream.
    ffmpeg(*noise(64), "-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0", f"{work}/1mb.mp3")
    ffmpeg(*noise(64), "-c:a", "aac", "-b:a", "128k", f"{work}/1mb-back.m4a")
    ffmpeg(*noise(80), "-c:a", "libvorbis", "-q:a", "5", f"{work}/1mb.ogg")
    ffmpeg(*noise(9), "-c:a", "flac", "-compression_level", "0", f"{work}/1mb.flac")
    ffmpeg(*noise(6), "-c:a", "pcm_s16be", f"{work}/1mb.aiff")
    ffmpeg(*noise(6), "-c:a", "pcm_s16le", f"{work}/1mb.wav")
    ffmpeg("-i", f"{work}/1mb-back.m4a", "-c", "copy", "-movflags", "+faststart", f"{work}/1mb.m4a")
    loops = 99
    ffmpeg("-stream_loop", str(loops), "-i", f"{work}/1mb.mp3", "-c", "copy", "-id3v2_version", "0",
           f"{work}/100mb.mp3")
    ffmpeg("-stream_loop", str(loops), "-i", f"{work}/1mb.m4a", "-c", "copy", "-movflags", "+faststart",
           f"{work}/100mb.m4a")
    ffmpeg("-stream_loop", str(loops), "-i", f"{work}/1mb.ogg", "-c", "copy", f"{work}/100mb.ogg")
    ffmpeg(*noise(900), "-c:a", "flac", "-compression_level", "0", f"{work}/100mb.flac")
    ffmpeg(*noise(594), "-c:a", "pcm_s16be", f"{work}/100mb.aiff")
    ffmpeg(*noise(594), "-c:a", "pcm_s16le", f"{work}/100mb.wav")
    cover = open(f"{work}/../seeds/cover.jpg", "rb").read()
    # The same tag and the same padding at both sizes (mutagen would pad by 1% of the file),
    # so that only the amount of audio differs.
    pad = lambda info: 4096
    for size, count in SIZE_COUNTS.items():
        for fmt in ("mp3", "m4a", "flac", "aiff", "wav", "ogg"):
            folder = f"{sizes}/{size}/{fmt}"
            os.makedirs(folder, exist_ok=True)
            for index in range(count):
                path = f"{folder}/{index + 1:02d}.{fmt}"
                shutil.copyfile(f"{work}/{size}.{fmt}", path)
                f = fields(0, index)
                if fmt == "mp3":
                    tag_mp3(path, f, 3, False, cover, pad)
                elif fmt == "m4a":
                    tag_mp4(path, f, cover, pad)
                elif fmt == "flac":
                    tag_flac(path, f, None, pad)
                elif fmt == "aiff":
                    tag_iff(path, f, mutagen.aiff.AIFF, pad)
                elif fmt == "wav":
                    tag_iff(path, f, mutagen.wave.WAVE, pad)
                else:
                    tag_ogg(path, f, pad)
    shutil.rmtree(work)


def make_small(seeds, small):
    ffmpeg(*noise(1), "-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0", f"{seeds}/small.mp3")
    for folder in range(FOLDERS):
        folder_path = f"{small}/Folder {folder + 1:02d}"
        os.makedirs(folder_path, exist_ok=True)
        for index in range(FILES_PER_FOLDER):
            f = fields(folder, index)
            path = f"{folder_path}/{index + 1:03d}.mp3"
            shutil.copyfile(f"{seeds}/small.mp3", path)
            tag_mp3(path, f, 4, False, None, lambda info: SMALL_PADDING)


def main():
    cache = sys.argv[1] if len(sys.argv) > 1 else "build-bench/bench-corpus"
    digest = hashlib.sha256(open(__file__, "rb").read()).hexdigest()
    stamp = f"{cache}/stamp"
    if os.path.exists(stamp) and open(stamp).read().strip() == digest:
        return
    print(f"make-corpus: building the benchmark folders in {cache} (once; about a minute)", flush=True)
    shutil.rmtree(cache, ignore_errors=True)
    make_seeds(f"{cache}/seeds")
    make_library(f"{cache}/seeds", f"{cache}/library")
    make_sizes(f"{cache}/work", f"{cache}/sizes")
    make_small(f"{cache}/seeds", f"{cache}/small")
    with open(stamp, "w") as out:
        out.write(digest + "\n")


if __name__ == "__main__":
    main()
