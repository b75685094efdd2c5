#!/usr/bin/env python3
"""Writes the store's byte-exact fixtures from an independent implementation of
the evidence formats: canonical JSON and digests, evidence entries, a golden
evidence log with tampered copies and their chain reports, and export bytes.

Standard library only. Run it once and commit its output:

    python3 tests/store/oracle/make_fixtures.py

It writes into the fixtures folder beside this script and is deterministic.
"""

import datetime
import hashlib
import json
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "fixtures")
GENESIS = "0" * 64
MACHINE = "0123456789abcdef0123456789abcdef"
MAX_DEPTH = 128

# ---------------------------------------------------------------- canonical JSON

SHORT = {0x08: "\\b", 0x09: "\\t", 0x0A: "\\n", 0x0C: "\\f", 0x0D: "\\r"}


def quote(s):
    out = ['"']
    for ch in s:
        c = ord(ch)
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif c in SHORT:
            out.append(SHORT[c])
        elif c < 0x20:
            out.append("\\u%04x" % c)
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def canon(v):
    if v is None:
        return "null"
    if v is True:
        return "true"
    if v is False:
        return "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        if v == int(v) and abs(v) < 1e15:
            return "%d.0" % int(v)
        return repr(v)
    if isinstance(v, str):
        return quote(v)
    if isinstance(v, list):
        return "[" + ",".join(canon(x) for x in v) + "]"
    if isinstance(v, dict):
        keys = sorted(v.keys(), key=lambda k: k.encode("utf-8"))
        return "{" + ",".join(quote(k) + ":" + canon(v[k]) for k in keys) + "}"
    raise TypeError(type(v))


def sha(text):
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def digest(v):
    return sha(canon(v))


class Unreadable(Exception):
    pass


def strict_pairs(pairs):
    seen = set()
    for k, _ in pairs:
        if k in seen:
            raise Unreadable("duplicate key")
        seen.add(k)
    return dict(pairs)


def depth(v):
    if isinstance(v, list):
        return 1 + max([depth(x) for x in v] or [0])
    if isinstance(v, dict):
        return 1 + max([depth(x) for x in v.values()] or [0])
    return 0


def parse_strict(text, allow_duplicates=False):
    """One JSON value with JSON white space around it; None when unreadable."""
    if text.startswith("\ufeff"):
        return None
    try:
        value = json.loads(text, object_pairs_hook=None if allow_duplicates else strict_pairs,
                           parse_constant=lambda c: (_ for _ in ()).throw(Unreadable(c)))
    except (ValueError, Unreadable, RecursionError):
        return None
    if depth(value) > MAX_DEPTH:
        return None
    return Wrapped(value)


class Wrapped:
    def __init__(self, value):
        self.value = value


def is_uint(v, n):
    return isinstance(v, int) and not isinstance(v, bool) and v == n


def is_digest_text(s):
    return isinstance(s, str) and len(s) == 64 and all(c in "0123456789abcdef" for c in s)


# ---------------------------------------------------------------- entries

def entry_hash(entry):
    copy = dict(entry)
    copy.pop("hash", None)
    if not is_uint(copy.get("v"), 1):
        copy.pop("event", None)
    return digest(copy)


def at_text(ms):
    t = datetime.datetime(1970, 1, 1) + datetime.timedelta(milliseconds=ms)
    return t.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (ms % 1000)


def stamp(ms, sep):
    t = datetime.datetime(1970, 1, 1) + datetime.timedelta(milliseconds=ms)
    return t.strftime("%Y%m%d" + sep + "%H%M%S") + "%03dZ" % (ms % 1000)


def build_entry(op, eid, event, ms, prev):
    e = {"v": 2, "op": op, "at": at_text(ms), "id": eid}
    if event is not None:
        e["event_sha256"] = digest(event)
        e["event"] = event
    e["prev_hash"] = prev
    e["hash"] = entry_hash(e)
    return e


# ---------------------------------------------------------------- verification

SENTENCES = [
    None,
    "the line is not a readable entry",
    "the entry has an unknown version",
    "the entry is missing its operation or id",
    "the entry has an unknown operation",
    "an unflag names an event that was never flagged",
    "a flag entry has no event",
    "a flag entry has no event digest",
    "a flag entry's event is not an object",
    "a flag entry's event carries a different id than the entry",
    "the entry's event does not match its digest",
    "the entry does not link to the one before it (an entry was changed or removed)",
    "the entry has no hash",
    "the entry's content does not match its hash",
]

WHITE = set(chr(c) for c in list(range(0x09, 0x0E)) + [0x20, 0x85, 0xA0, 0x1680] + list(range(0x2000, 0x200B))
            + [0x2028, 0x2029, 0x202F, 0x205F, 0x3000])


def blank(line):
    return all(ch in WHITE for ch in line)


def split_lines(text):
    lines = []
    start = 0
    while start < len(text):
        end = text.find("\n", start)
        if end < 0:
            lines.append(text[start:])
            break
        line = text[start:end]
        if line.endswith("\r"):
            line = line[:-1]
        lines.append(line)
        start = end + 1
    return lines


def judge(line, state):
    w = parse_strict(line)
    if w is None or not isinstance(w.value, dict):
        return 1
    e = w.value
    v = e.get("v")
    v1, v2 = is_uint(v, 1), is_uint(v, 2)
    if not (v1 or v2):
        return 2
    op, eid = e.get("op"), e.get("id")
    if not isinstance(op, str) or not isinstance(eid, str):
        return 3
    if op not in ("flag", "unflag"):
        return 4
    if op == "unflag":
        if eid not in state["flagged"]:
            return 5
    else:
        has = "event" in e
        if v1 and (not has or not isinstance(e["event"], dict)):
            return 6
        if v2 and not is_digest_text(e.get("event_sha256")):
            return 7
        if has:
            ev = e["event"]
            if not isinstance(ev, dict):
                return 8
            if not isinstance(ev.get("id"), str) or ev["id"] != eid:
                return 9
            if v2 and digest(ev) != e["event_sha256"]:
                return 10
        state["flagged"].add(eid)
    prev = e.get("prev_hash")
    if not isinstance(prev, str) or prev != state["last"]:
        return 11
    h = e.get("hash")
    if not isinstance(h, str):
        return 12
    if entry_hash(e) != h:
        return 13
    state["last"] = h
    state["count"] += 1
    return 0


def verify_chain(text):
    state = {"last": GENESIS, "count": 0, "flagged": set()}
    for number, line in enumerate(split_lines(text), start=1):
        if blank(line):
            continue
        test = judge(line, state)
        if test:
            return report(False, state, {"line": number, "reason": SENTENCES[test]})
    return report(True, state, None)


def report(ok, state, broken):
    return {"broken": broken, "entries": state["count"], "head_hash": state["last"], "ok": ok}


def drop_unfinished_tail(text):
    if text == "" or text.endswith("\n"):
        return text
    cut = text.rfind("\n")
    tail = text[cut + 1:]
    if parse_strict(tail, allow_duplicates=True) is not None:
        return text
    return text[:cut + 1]


# ---------------------------------------------------------------- flag, unflag, fold

def fold(values):
    pairs = []
    for v in values:
        if not isinstance(v, dict) or not isinstance(v.get("id"), str) or not isinstance(v.get("op"), str):
            continue
        eid = v["id"]
        if v["op"] == "flag":
            if "event" in v and all(p[0] != eid for p in pairs):
                pairs.append((eid, v["event"]))
        elif v["op"] == "unflag":
            pairs = [p for p in pairs if p[0] != eid]
    return pairs


class Log:
    """The evidence log as flag and unflag leave it."""

    def __init__(self):
        self.text = ""

    def values(self):
        out = []
        for line in split_lines(self.text):
            if blank(line):
                continue
            w = parse_strict(line, allow_duplicates=True)
            if w is not None:
                out.append(w.value)
        return out

    def prev(self):
        vals = self.values()
        if vals and isinstance(vals[-1], dict) and is_digest_text(vals[-1].get("hash")):
            return vals[-1]["hash"]
        return GENESIS

    def flagged_ids(self):
        return [ev.get("id") for _, ev in fold(self.values()) if isinstance(ev, dict)]

    def append_raw(self, line):
        self.text += line + "\n"

    def flag(self, event, ms):
        if event["id"] in self.flagged_ids():
            return False
        self.append_raw(canon(build_entry("flag", event["id"], event, ms, self.prev())))
        return True

    def unflag(self, eid, ms):
        if eid not in self.flagged_ids():
            return False
        self.append_raw(canon(build_entry("unflag", eid, None, ms, self.prev())))
        old = self.text
        out = []
        for raw in re.findall(r"[^\n]*\n|[^\n]+$", old):
            content = raw.rstrip("\r\n")
            ending = raw[len(content):]
            w = parse_strict(content)
            e = w.value if w else None
            if (isinstance(e, dict) and e.get("op") == "flag" and e.get("id") == eid and "event" in e
                    and not is_uint(e.get("v"), 1)):
                del e["event"]
                out.append(canon(e) + ending)
            else:
                out.append(raw)
        new = "".join(out)
        if verify_chain(new) == verify_chain(old):
            self.text = new
        return True


# ---------------------------------------------------------------- export

NOTE = ("verification is the hash-chain check at export time. It is tamper-evident, not tamper-proof: it shows an "
        "entry changed or removed in the middle of the file, not one cut off the end or a whole file rewritten.")
COLUMNS = ["time_created", "event_id", "level_display_name", "log_name", "provider_name", "message", "id"]


def sort_deep(v):
    if isinstance(v, dict):
        return {k: sort_deep(v[k]) for k in sorted(v.keys(), key=lambda k: k.encode("utf-8"))}
    if isinstance(v, list):
        return [sort_deep(x) for x in v]
    return v


def csv_cell(present, v):
    if not present or v is None:
        text = ""
    elif isinstance(v, str):
        text = v
    else:
        text = canon(v)
    if text and text[0] in "+-=@\t\r":
        text = "'" + text
    return '"' + text.replace('"', '""') + '"'


def export(log_text, ms):
    text = drop_unfinished_tail(log_text)
    values, lines = [], []
    for line in split_lines(text):
        w = parse_strict(line, allow_duplicates=True)
        if w is not None:
            values.append(w.value)
        if not blank(line):
            lines.append(line)
    events = [ev for _, ev in fold(values)]
    doc = {
        "app": "Quillmar",
        "events": events,
        "evidence_file": lines,
        "exported_at": at_text(ms),
        "format": "quillmar-evidence-export/1",
        "note": NOTE,
        "verification": verify_chain(text),
    }
    doc_bytes = json.dumps(sort_deep(doc), indent=2, ensure_ascii=False).encode("utf-8")
    rows = [",".join(COLUMNS)]
    for ev in events:
        cells = [csv_cell(isinstance(ev, dict) and c in ev, ev.get(c) if isinstance(ev, dict) else None)
                 for c in COLUMNS]
        rows.append(",".join(cells))
    csv_bytes = b"\xef\xbb\xbf" + "".join(r + "\r\n" for r in rows).encode("utf-8")
    return doc_bytes, csv_bytes


# ---------------------------------------------------------------- fixture data

def event(channel, record, provider, level, time, event_id, message, **extra):
    e = {
        "v": 1,
        "id": "%s:%s:%d" % (MACHINE, channel, record),
        "record_id": record,
        "log_name": channel,
        "provider_name": provider,
        "level_display_name": level,
        "time_created": time,
        "event_id": event_id,
        "message": message,
    }
    e.update(extra)
    for k in [k for k, v in e.items() if v is None]:
        del e[k]
    return e


EVENT_A = event("System", 4101, "Service Control Manager", "Error", "2026-12-12T09:14:03.512Z", 7000,
                "The Print Spooler service failed to start due to the following error: \r\nAccess is denied.",
                computer="DESKTOP-7QX", source_channel="System")
EVENT_B = event("Application", 88, "Application Error", "Error", "2026-12-12T09:20:00.001Z", 1000,
                "Faulting application name: caf\u00e9.exe\tpath C:/Program Files/x\u001f \"quoted\" \\ back",
                computer="DESKTOP-7QX")
EVENT_C = event("Security", 12345, None, "Information", "2026-12-12T09:31:59.999Z", -4624,
                "=HYPERLINK(\"http://x\")\nsecond line")
EVENT_D = event("Setup", 7, "Microsoft-Windows-Servicing", "Information", "2026-11-30T23:59:59.000Z", 2,
                "+update installed")
EVENT_E = event("System", 4102, "@cmd", "Warning", "2026-12-12T10:00:00.000Z", 10016, "\tleading tab",
                computer="DESKTOP-7QX")

T0 = 1797072645123  # 2026-12-12T10:50:45.123Z


def v1_flag(ev, ms, prev):
    e = {"v": 1, "op": "flag", "at": at_text(ms), "id": ev["id"], "event": ev, "prev_hash": prev,
         "note": "written by an earlier build"}
    e["hash"] = entry_hash(e)
    return canon(e)


def golden_ops():
    """The operations that make the golden log, replayed by the tests."""
    ops = [
        {"op": "flag", "event": EVENT_A, "at_ms": T0 - 9000},
        {"op": "flag", "event": EVENT_B, "at_ms": T0 - 8000},
        {"op": "raw_v1_flag", "event": EVENT_D, "at_ms": T0 - 7000},
        {"op": "unflag", "id": EVENT_A["id"], "at_ms": T0 - 6000},
        {"op": "flag", "event": EVENT_C, "at_ms": T0 - 5000},
        {"op": "unflag", "id": EVENT_D["id"], "at_ms": T0 - 4000},
        {"op": "flag", "event": EVENT_A, "at_ms": T0 - 3000},
        {"op": "flag", "event": EVENT_E, "at_ms": T0 - 2000},
        {"op": "flag", "event": EVENT_B, "at_ms": T0 - 1000},
        {"op": "unflag", "id": EVENT_D["id"], "at_ms": T0 - 500},
    ]
    log = Log()
    for o in ops:
        if o["op"] == "flag":
            o["answer"] = log.flag(o["event"], o["at_ms"])
        elif o["op"] == "unflag":
            o["answer"] = log.unflag(o["id"], o["at_ms"])
        else:
            o["line"] = v1_flag(o["event"], o["at_ms"], log.prev())
            log.append_raw(o["line"])
    return ops, log


def canonical_cases():
    texts = [
        ("key_order", '{"b":1,"a":2,"B":3}'),
        ("prefix_first", '{"aa":1,"a":2,"b":3}'),
        ("non_ascii_keys", '{"\u00e9":1,"z":2,"\U0001F600":3,"\uffff":4,"Z":5}'),
        ("escapes", '"line\\nfeed\\ttab\\u001f unit / slash \u00e9 \\"q\\" \\\\ \\b\\f\\r \\u0000 \\u007f"'),
        ("nested", '{"z":[3,{"y":1,"x":[{"b":0,"a":0}]}],"a":{"d":{"c":null}}}'),
        ("scalars", '[true,false,null,0,-5,18446744073709551615,-9223372036854775808,"",[],{}]'),
        ("white_space", ' { "b" : [ 1 , 2 ] ,\n "a" : "x" } '),
    ]
    cases = []
    for name, text in texts:
        value = json.loads(text)
        c = canon(value)
        cases.append({"name": name, "input": text, "canonical": c, "sha256": sha(c)})
    return cases


def entry_cases():
    cases = []
    ev = EVENT_B
    for name, op, eid, e, ms, prev in [
        ("flag_genesis", "flag", ev["id"], ev, T0, GENESIS),
        ("unflag_genesis", "unflag", ev["id"], None, T0 + 1, GENESIS),
        ("flag_linked", "flag", EVENT_C["id"], EVENT_C, 0, "ab" * 32),
        ("unflag_old_time", "unflag", "x", None, 951782400999, "cd" * 32),
    ]:
        entry = build_entry(op, eid, e, ms, prev)
        cases.append({"name": name, "op": op, "id": eid, "event": e, "at_ms": ms, "prev_hash": prev,
                      "line": canon(entry), "event_sha256": digest(e) if e is not None else None})
    return cases


def hash_cases():
    """entry_hash of hand-made entries: version rules around "event"."""
    base_v1 = {"v": 1, "op": "flag", "id": "k", "at": "x", "event": {"id": "k", "m": 1}, "prev_hash": GENESIS}
    cases = []
    for name, text in [
        ("v1_covers_event", canon(base_v1)),
        ("v1_event_changed", canon(dict(base_v1, event={"id": "k", "m": 2}))),
        ("v1_float_skips_event", canon(base_v1).replace('"v":1', '"v":1.0')),
        ("v1_float_event_changed", canon(dict(base_v1, event={"id": "k", "m": 2})).replace('"v":1', '"v":1.0')),
        ("v_string", canon(dict(base_v1, v="1"))),
        ("no_v", canon({k: v for k, v in base_v1.items() if k != "v"})),
        ("with_stale_hash", canon(dict(base_v1, hash="f" * 64))),
    ]:
        value = json.loads(text)
        if isinstance(value.get("v"), float):
            # The hash input when "v" is the double 1.0: the event is left out.
            copy = {k: v for k, v in json.loads(text).items() if k not in ("hash", "event")}
            h = sha(canon(copy))
        else:
            h = entry_hash(value)
        cases.append({"name": name, "entry": text, "hash": h})
    return cases


def seal(e):
    e = dict(e)
    e["hash"] = entry_hash(e)
    return canon(e)


def verify_cases(golden_text):
    lines = golden_text.split("\n")[:-1]
    cases = {}
    g = lambda ls: "".join(l + "\n" for l in ls)
    cases["golden"] = golden_text
    cases["crlf"] = "".join(l + "\r\n" for l in lines)
    cases["blank_lines"] = "\n \t\n" + g(lines[:3]) + "\u3000\n" + g(lines[3:])
    cases["message_changed"] = g(lines[:1] + [lines[1].replace("Faulting", "Faultinq")] + lines[2:])
    cases["at_changed"] = g(lines[:4] + [lines[4].replace('"at":"2026', '"at":"2025')] + lines[5:])
    cases["removed_second"] = g(lines[:1] + lines[2:])
    cases["inserted_copy"] = g(lines[:2] + [lines[1]] + lines[2:])
    cases["last_removed"] = g(lines[:-1])
    cases["hash_upper"] = g([lines[0].replace(json.loads(lines[0])["hash"], json.loads(lines[0])["hash"].upper())]
                            + lines[1:])
    cases["prev_upper"] = g(lines[:1] + [lines[1].replace(json.loads(lines[1])["prev_hash"],
                                                            json.loads(lines[1])["prev_hash"].upper())] + lines[2:])
    cases["unreadable_third"] = "\n\n{\n"
    cases["v_float"] = g([lines[0].replace('"v":2', '"v":2.0')] + lines[1:])
    cases["v_string"] = g([lines[0].replace('"v":2', '"v":"2"')] + lines[1:])
    cases["v_three"] = g([lines[0].replace('"v":2', '"v":3')] + lines[1:])
    cases["op_case"] = g([lines[0].replace('"op":"flag"', '"op":"Flag"')] + lines[1:])
    cases["number_tail"] = golden_text + "5"
    cut = lines[2][:40]
    cases["cut_tail"] = golden_text + cut
    cases["cut_tail_in_string"] = golden_text + lines[1][:lines[1].index("Faulting") + 4]
    cases["duplicate_key"] = g([lines[0].replace('"v":2', '"v":2,"v":2')] + lines[1:])
    cases["bom_first"] = "\ufeff" + golden_text
    cases["not_object"] = g(["[1,2]"] + lines)
    cases["deep"] = "[" * 200 + "]" * 200 + "\n"

    # Hand-made chains, each sealed correctly except where the case says.
    ev = EVENT_B
    first_other_prev = build_entry("flag", ev["id"], ev, T0, "1" * 64)
    cases["first_prev_not_genesis"] = canon(first_other_prev) + "\n"
    f = build_entry("flag", ev["id"], ev, T0, GENESIS)
    u1 = build_entry("unflag", ev["id"], None, T0 + 1, f["hash"])
    u2 = build_entry("unflag", ev["id"], None, T0 + 2, u1["hash"])
    cases["flag_unflag_unflag"] = canon(f) + "\n" + canon(u1) + "\n" + canon(u2) + "\n"
    cases["unflag_never_flagged"] = canon(build_entry("unflag", "nobody", None, T0, GENESIS)) + "\n"
    no_digest = dict(f)
    del no_digest["event_sha256"]
    cases["no_digest"] = seal(no_digest) + "\n"
    short_digest = dict(f, event_sha256=f["event_sha256"][:63])
    cases["short_digest"] = seal(short_digest) + "\n"
    other_id = dict(f, event=dict(ev, id="elsewhere"))
    cases["event_other_id"] = seal(other_id) + "\n"
    not_object = dict(f, event="text")
    cases["event_not_object"] = seal(not_object) + "\n"
    v1_no_event = {"v": 1, "op": "flag", "at": "x", "id": ev["id"], "prev_hash": GENESIS}
    cases["v1_no_event"] = seal(v1_no_event) + "\n"
    no_op = {k: v for k, v in f.items() if k not in ("op", "hash")}
    cases["missing_op"] = seal(no_op) + "\n"
    no_hash = {k: v for k, v in f.items() if k != "hash"}
    cases["missing_hash"] = canon(no_hash) + "\n"
    no_prev = {k: v for k, v in f.items() if k not in ("prev_hash", "hash")}
    cases["missing_prev"] = seal(no_prev) + "\n"
    erased = {k: v for k, v in f.items() if k != "event"}
    cases["erased_flag"] = canon(erased) + "\n" + canon(u1) + "\n"
    v1f = json.loads(v1_flag(EVENT_D, T0, GENESIS))
    v1u = build_entry("unflag", EVENT_D["id"], None, T0 + 1, v1f["hash"])
    cases["v1_flag_and_unflag"] = canon(v1f) + "\n" + canon(v1u) + "\n"
    v1_changed = dict(v1f, event=dict(EVENT_D, message="changed"))
    cases["v1_event_changed"] = canon(v1_changed) + "\n"
    mismatch_then_more = dict(f, event=dict(ev, message="edited"))
    cases["digest_mismatch"] = canon(mismatch_then_more) + "\n"

    out = []
    for name, text in cases.items():
        out.append({"name": name, "file": "verify/%s.jsonl" % name, "chain": verify_chain(text),
                    "file_report": verify_chain(drop_unfinished_tail(text)), "text": text})
    return out


def write(path, data):
    full = os.path.join(OUT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def main():
    ops, log = golden_ops()
    write("canonical.json", json.dumps(canonical_cases(), indent=1, ensure_ascii=False) + "\n")
    write("entries.json", json.dumps(entry_cases(), indent=1, ensure_ascii=False) + "\n")
    write("entry_hashes.json", json.dumps(hash_cases(), indent=1, ensure_ascii=False) + "\n")
    write("golden_ops.json", json.dumps({"machine_id": MACHINE, "ops": ops,
                                         "flagged": [ev for _, ev in fold(log.values())]},
                                        indent=1, ensure_ascii=False) + "\n")
    write("golden.jsonl", log.text)

    listing = []
    for case in verify_cases(log.text):
        write(case["file"], case.pop("text"))
        listing.append(case)
    write("verify_cases.json", json.dumps(listing, indent=1, ensure_ascii=False) + "\n")

    messy = ("\n" + log.text.split("\n", 2)[0] + "\n" + log.text.split("\n", 2)[1] + "\n\n"
             + "this is not json\n" + log.text.split("\n", 2)[2] + '{"v":2,"op":"fl')
    exports = []
    for name, text in [("empty", ""), ("golden", log.text), ("messy", messy)]:
        doc, csv = export(text, T0)
        write("export/%s.jsonl" % name, text)
        write("export/%s.json" % name, doc)
        write("export/%s.csv" % name, csv)
        exports.append({"name": name, "log": "export/%s.jsonl" % name, "json": "export/%s.json" % name,
                        "csv": "export/%s.csv" % name, "events": len(fold(
                            [w.value for w in (parse_strict(l, True) for l in split_lines(drop_unfinished_tail(text)))
                             if w is not None]))})
    names = {"exported_at_ms": T0, "stem": "quillmar-flagged-events-" + stamp(T0, "-"),
             "at": at_text(T0), "settings_copy": "settings.corrupt-" + stamp(T0, "T") + ".json",
             "exports": exports}
    write("export_cases.json", json.dumps(names, indent=1, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    main()
