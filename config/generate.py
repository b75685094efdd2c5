#!/usr/bin/env python3
"""Generates the program's configuration table (C++) and the front-end's list of
callable names (TypeScript) from quillmar.json, so the two cannot drift apart, and
the type of each command's answer from answers.json.

  generate.py --cpp OUT.hpp       write the C++ header
  generate.py --commands OUT.hpp  write the dispatcher's command table (C++)
  generate.py --ts OUT.ts         write the TypeScript module
  generate.py --check-ts FILE.ts  fail when FILE.ts is not what --ts would write
"""
import argparse
import json
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
LABELS = ("main", "utility-alert")


def load():
    data = json.loads((HERE / "quillmar.json").read_text(encoding="utf-8"))
    names = [c["name"] for c in data["commands"]] + [o["name"] for o in data["frameworkOperations"]]
    if len(set(names)) != len(names):
        sys.exit("quillmar.json: a callable name is listed twice")
    for entry in data["commands"] + data["frameworkOperations"]:
        for label in entry["windows"]:
            if label not in LABELS:
                sys.exit(f"quillmar.json: unknown window {label!r} for {entry['name']}")
    for command in data["commands"]:
        # The dispatcher gives a built-in answer at once, on the calling thread.
        if "dispatcherAnswer" in command and not command["sync"]:
            sys.exit(f"quillmar.json: {command['name']} has a dispatcher answer but is not sync")
    answers = json.loads((HERE / "answers.json").read_text(encoding="utf-8"))
    commands = [c["name"] for c in data["commands"]]
    missing = [n for n in commands if n not in answers["answers"]]
    extra = [n for n in answers["answers"] if n not in commands]
    if missing or extra:
        sys.exit(f"answers.json: no answer type for {missing}, answer type for unknown {extra}")
    data["answerTypes"] = answers["types"]
    data["answers"] = answers["answers"]
    return data


def cpp_str(text):
    return json.dumps(text, ensure_ascii=False)


def render_cpp(data):
    out = ["// Generated from config/quillmar.json by config/generate.py; do not edit.",
           "#pragma once",
           "#include <array>",
           "#include <cstdint>",
           "#include <string_view>",
           "",
           "namespace quillmar::framework::generated {",
           "",
           "using namespace std::string_view_literals;",
           "",
           f"inline constexpr std::string_view IDENTIFIER = {cpp_str(data['identifier'])}sv;",
           f"inline constexpr std::string_view PRODUCT_NAME = {cpp_str(data['productName'])}sv;",
           f"inline constexpr std::string_view VERSION = {cpp_str(data['version'])}sv;",
           f"inline constexpr std::string_view AUTHORS = {cpp_str(data['authors'])}sv;",
           f"inline constexpr std::string_view DESCRIPTION = {cpp_str(data['description'])}sv;",
           f"inline constexpr std::string_view DEV_URL = {cpp_str(data['devUrl'])}sv;",
           f"inline constexpr std::string_view FRONTEND_DIST = {cpp_str(data['frontendDist'])}sv;",
           f"inline constexpr std::string_view ICON = {cpp_str(data['icons'][0])}sv;",
           f"inline constexpr std::string_view CSP = {cpp_str(data['csp'])}sv;",
           f"inline constexpr bool FREEZE_PROTOTYPE = {'true' if data['freezePrototype'] else 'false'};",
           f"inline constexpr std::string_view PLUGINS_JSON = {cpp_str(json.dumps(data['plugins'], ensure_ascii=False))}sv;",
           "",
           "struct WindowRow {",
           "    std::string_view label, page, title;",
           "    int width, height, min_width, min_height, max_width, max_height;  // 0: none",
           "    bool resizable, visible, decorations, focused, configured;",
           "};",
           f"inline constexpr std::array<WindowRow, {len(data['windows'])}> WINDOWS{{{{"]
    for w in data["windows"]:
        b = lambda k: "true" if w[k] else "false"
        out.append(f"    {{{cpp_str(w['label'])}sv, {cpp_str(w['page'])}sv, {cpp_str(w['title'])}sv, "
                   f"{w['width']}, {w['height']}, {w.get('minWidth', 0)}, {w.get('minHeight', 0)}, "
                   f"{w.get('maxWidth', 0)}, {w.get('maxHeight', 0)}, {b('resizable')}, {b('visible')}, "
                   f"{b('decorations')}, {b('focused')}, {b('configured')}}},")
    out.append("}};")
    out.append("")
    out.append("enum class CallableKind : std::uint8_t { Command, Operation };")
    out.append("struct Grant {")
    out.append("    std::string_view name;")
    out.append("    CallableKind kind;")
    out.append("    bool sync;")
    out.append("    bool main;")
    out.append("    bool utility_alert;")
    out.append("};")
    grants = [(c["name"], "Command", c["sync"], c["windows"]) for c in data["commands"]] + \
             [(o["name"], "Operation", False, o["windows"]) for o in data["frameworkOperations"]]
    out.append(f"inline constexpr std::array<Grant, {len(grants)}> GRANTS{{{{")
    for name, kind, sync, wins in grants:
        out.append(f"    {{{cpp_str(name)}sv, CallableKind::{kind}, {'true' if sync else 'false'}, "
                   f"{'true' if 'main' in wins else 'false'}, {'true' if 'utility-alert' in wins else 'false'}}},")
    out.append("}};")
    out.append(f"inline constexpr std::array<std::string_view, {len(data['events'])}> EVENTS{{{{")
    out.extend(f"    {cpp_str(e)}sv," for e in data["events"])
    out.append("}};")
    out.append("")
    out.append("}  // namespace quillmar::framework::generated")
    return "\n".join(out) + "\n"


def render_commands(data):
    def text(value):
        return "std::nullopt" if value is None else f"{cpp_str(value)}sv"
    out = ["// Generated from config/quillmar.json by config/generate.py; do not edit.",
           "#pragma once",
           "#include <array>",
           "#include <optional>",
           "#include <string_view>",
           "",
           "namespace quillmar::handlers {",
           "",
           "struct CommandRow {",
           "    std::string_view name;",
           "    bool sync;  // answered on the calling thread inside the dispatcher",
           "    std::optional<std::string_view> built_in_answer;  // JSON text the dispatcher answers itself",
           "    std::optional<std::string_view> unregistered_rejection;  // the rejection while no body is registered",
           "};",
           "",
           "namespace generated {",
           "",
           "using namespace std::string_view_literals;",
           "",
           f"inline constexpr std::array<CommandRow, {len(data['commands'])}> COMMANDS{{{{"]
    for c in data["commands"]:
        answer = json.dumps(c["dispatcherAnswer"]) if "dispatcherAnswer" in c else None
        out.append(f"    {{{cpp_str(c['name'])}sv, {'true' if c['sync'] else 'false'}, {text(answer)}, "
                   f"{text(c.get('unregisteredRejection'))}}},")
    out.append("}};")
    out.append("}  // namespace generated")
    out.append("")
    out.append("}  // namespace quillmar::handlers")
    return "\n".join(out) + "\n"


def render_ts(data):
    def arr(items):
        return "[\n" + "".join(f"  {json.dumps(i)},\n" for i in items) + "] as const"
    commands = [c["name"] for c in data["commands"]]
    out = ["// Generated from config/quillmar.json by config/generate.py; do not edit.",
           "",
           f"export const COMMANDS = {arr(commands)};",
           "export type CommandName = (typeof COMMANDS)[number];",
           "",
           f"export const FRAMEWORK_OPERATIONS = {arr([o['name'] for o in data['frameworkOperations']])};",
           "export type FrameworkOperation = (typeof FRAMEWORK_OPERATIONS)[number];",
           "",
           f"export const EVENTS = {arr(data['events'])};",
           "export type EventName = (typeof EVENTS)[number];",
           "",
           f"export const WINDOW_LABELS = {arr(list(LABELS))};",
           "export type WindowLabel = (typeof WINDOW_LABELS)[number];",
           "",
           "/** What each window may call; the host refuses everything else. */",
           "export const ALLOWED: Record<WindowLabel, readonly (CommandName | FrameworkOperation)[]> = {"]
    for label in LABELS:
        names = [e["name"] for e in data["commands"] + data["frameworkOperations"] if label in e["windows"]]
        out.append(f"  {json.dumps(label)}: [" + ", ".join(json.dumps(n) for n in names) + "],")
    out.append("};")
    out.append("")
    out.append("// What the host answers to each command, so pages read answers without casting.")
    out.append("// Type aliases, not interfaces, so a record also fits a page's own open record type.")
    for name, fields in data["answerTypes"].items():
        out.append(f"export type {name} = {{")
        out.extend(f"  {field}: {kind};" for field, kind in fields.items())
        out.append("};")
        out.append("")
    out.append("export interface CommandAnswers {")
    out.extend(f"  {name}: {data['answers'][name]};" for name in commands)
    out.append("}")
    out.append("")
    out.append(f"export const APP_VERSION = {json.dumps(data['version'])};")
    return "\n".join(out) + "\n"


def write_if_changed(path, text):
    path = pathlib.Path(path)
    if not path.exists() or path.read_text(encoding="utf-8") != text:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpp")
    parser.add_argument("--commands")
    parser.add_argument("--ts")
    parser.add_argument("--check-ts")
    args = parser.parse_args()
    data = load()
    if args.cpp:
        write_if_changed(args.cpp, render_cpp(data))
    if args.commands:
        write_if_changed(args.commands, render_commands(data))
    if args.ts:
        write_if_changed(args.ts, render_ts(data))
    if args.check_ts:
        path = pathlib.Path(args.check_ts)
        if not path.exists() or path.read_text(encoding="utf-8") != render_ts(data):
            print(f"{path.name} is out of date: run config/generate.py --ts {path}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
