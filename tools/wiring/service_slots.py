#!/usr/bin/env python3
"""Lists every service slot of the program and writes it as a C++ table.

A service slot is a std::function member of a process-wide table: a struct
whose header also declares its accessor (`Table& table();`), or of a state
object the program makes once at start-up and hands to its composition (the
drawing state): its member tables are listed by their own type names and
reached through a macro the check defines. Members that are
themselves such structs are followed, so nested slots are listed by their
path. The wiring check includes the generated file and asks, after the
program's start-up composition has run, which slots are still empty. A
table whose std::function members cannot all be read stops the listing with
an error, so that no table leaves the check unseen. Slots that a
composition fills with a function doing nothing are listed too.

    service_slots.py <source root> <output .inc>
"""
import pathlib
import re
import sys

# Folders whose headers hold the program's own tables (tests, benches and
# build-time tools install nothing into the program).
# State objects the program makes once and hands on, with the macro through
# which the check reaches the instance the running program uses.
STATE_OBJECTS = {"RenderState": ("render/render_state.h", "CX_RENDER_STATE")}

SOURCE_FOLDERS = ["Unicode", "common", "platform", "dde", "interface", "app", "trackdoc", "engine", "rhythm", "trackview", "score",
                  "render", "scoreedit", "pageimage", "scoregen", "playback", "exchange", "wavetap", "ui"]


def matching(text, start, open_char, close_char):
    """Index one past the bracket that closes the one just before start."""
    depth, i = 1, start
    while depth and i < len(text):
        if text[i] == open_char:
            depth += 1
        elif text[i] == close_char:
            depth -= 1
        i += 1
    return i


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


TYPE_START = r"(struct|class)\s+(\w+)\s*(?:final\s*)?(?::[^{;]*)?\{"


def parse_type(name, is_class, body, structs, unreadable):
    """One type's slots (public std::function data members), its public
    members of a type (data members, and member functions that return a
    reference), and its nested types, parsed the same way."""
    flat, depth, i = [], 0, 0
    while i < len(body):
        if depth == 0:
            nm = re.match(TYPE_START, body[i:])
            if nm and (i == 0 or not (body[i - 1].isalnum() or body[i - 1] == "_")):
                end = matching(body, i + nm.end(), "{", "}")
                parse_type(name + "::" + nm.group(2), nm.group(1) == "class", body[i + nm.end():end - 1], structs,
                           unreadable)
                i = end
                continue
        c = body[i]
        if c == "{":
            depth += 1
            if depth == 1:
                flat.append("{}")  # an inline function body stays visible as one
        elif c == "}":
            depth -= 1
        elif depth == 0:
            flat.append(c)
        i += 1
    flat = "".join(flat)
    # Only the public parts: a class starts private, a struct public.
    public_text, public, pos = [], not is_class, 0
    for am in re.finditer(r"\b(public|private|protected)\s*:", flat):
        if public:
            public_text.append(flat[pos:am.start()])
        public, pos = am.group(1) == "public", am.end()
    if public:
        public_text.append(flat[pos:])
    own = ";".join(public_text)
    slots, consumed = [], 0
    for fm in re.finditer(r"std::function<", own):
        if fm.start() < consumed:
            continue
        j = consumed = matching(own, fm.end(), "<", ">")
        declaration = own[max(own.rfind(";", 0, fm.start()), own.rfind("}", 0, fm.start())) + 1:fm.start()]
        if declaration.count("(") > declaration.count(")") or re.search(r"\b(using|typedef)\b", declaration):
            continue  # a parameter, or a type's name
        mm = re.match(r"\s*([&*]?)\s*(\w+)\s*(\(|=[^;]*;|\{\s*\}\s*;|;)", own[j:])
        if mm and mm.group(3) == "(":
            continue  # a function that returns one
        if mm and not mm.group(1):
            slots.append(mm.group(2))
        else:
            unreadable.append(f"{name}: " + " ".join(own[fm.start():own.find(";", j) + 1].split()))
    members = re.findall(r"^\s*([A-Z]\w+)\s+(\w+)\s*(?:\{\s*\})?;", own, re.M)
    members += [(t, f + "()") for t, f in re.findall(r"^\s*([A-Z]\w+)&\s+(\w+)\(\)\s*\{\}", own, re.M)]
    structs[name] = (slots, members)


def parse_header(text):
    """The types of a header with their slots and members, the accessors of
    process-wide tables (`Table& table();`), and the std::function members
    that cannot be read as a slot (an array or container of them, several
    names in one declaration)."""
    structs, unreadable = {}, []
    for m in re.finditer(r"^" + TYPE_START, text, re.M):
        end = matching(text, m.end(), "{", "}")
        parse_type(m.group(2), m.group(1) == "class", text[m.end():end - 1], structs, unreadable)
    accessors = re.findall(r"^(?:const\s+)?(\w+)&\s+(\w+)\(\);", text, re.M)
    return structs, accessors, unreadable


def do_nothing_fills(text, slot_names):
    """Slots that a composition fills with a function that does nothing: the
    member name and the line."""
    code = strip_comments(text)
    found = []
    for m in re.finditer(r"\.(\w+)\s*=\s*\[[^\]]*\]\s*(?:\([^)]*\))?\s*(?:mutable\s*)?(?:->\s*[^{;]+)?"
                         r"\{(?:\s|\(void\)\s*\w+\s*;)*\}", code):
        if m.group(1) in slot_names:
            found.append((m.group(1), code.count("\n", 0, m.start()) + 1))
    return found


def member_accessors(text):
    """Accessors whose definition returns a member of another accessor's
    table (`T& t() { return table().member; }`): the accessor called and the
    member's path."""
    return re.findall(r"^\w+&\s+\w+\(\)\s*\{\s*return\s+(\w+)\(\)\.([\w.]+);\s*\}", text, re.M)


def main():
    root, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    structs, accessors, unreadable, aliases = {}, [], {}, set()
    for folder in SOURCE_FOLDERS:
        for header in sorted((root / folder).rglob("*.h")):
            rel = header.relative_to(root).as_posix()
            found, acc, bad = parse_header(strip_comments(header.read_text()))
            for name, value in found.items():
                structs.setdefault(name, (rel, value))
            accessors += [(t, f, rel) for t, f in acc]
            unreadable[rel] = bad
        for source in sorted((root / folder).rglob("*.cpp")):
            aliases.update(member_accessors(strip_comments(source.read_text())))

    def walk(type_name, accessor, path, seen):
        if type_name not in structs or type_name in seen:
            return []
        _, (slots, members) = structs[type_name]
        result = [path + [s] for s in slots]
        for member_type, member in members:
            # A member that an accessor of its own returns is listed once,
            # under that accessor.
            if (accessor, ".".join(path + [member])) in aliases:
                continue
            nested = type_name + "::" + member_type  # a type of its own, else one of the namespace
            result += walk(nested if nested in structs else member_type, accessor, path + [member],
                           seen | {type_name})
        return result

    rows, headers = [], set()
    for type_name, accessor, header in accessors:
        if type_name not in structs:
            continue
        for path in walk(type_name, accessor, [], set()):
            rows.append((type_name, f"{accessor}()", ".".join(path)))
            headers.add(header)
            headers.add(structs[type_name][0])
    for state_type, (header, macro) in STATE_OBJECTS.items():
        if state_type not in structs:
            continue
        member_types = {member: member_type for member_type, member in structs[state_type][1][1]}
        for path in walk(state_type, None, [], set()):
            member_type = member_types[path[0]]
            rows.append((member_type, f"{macro}.{path[0]}", ".".join(path[1:])))
            headers.add(header)
            headers.add(structs[member_type][0])
    rows.sort()

    # A process-wide table whose slots cannot all be read would leave the
    # check silently: that stops the listing.
    errors = []
    for header, bad in sorted(unreadable.items()):
        errors += [f"{header}: {entry}" for entry in bad]
    if errors:
        for e in errors:
            print(f"service_slots.py: cannot read the service slots of {e}", file=sys.stderr)
        return 1

    slot_names = {p.split(".")[-1] for _, _, p in rows}
    fills = []
    for folder in SOURCE_FOLDERS:
        for source in sorted((root / folder).rglob("*.cpp")):
            rel = source.relative_to(root).as_posix()
            fills += [(name, f"{rel}:{line}") for name, line in do_nothing_fills(source.read_text(), slot_names)]

    lines = ["// Generated by tools/wiring/service_slots.py from the program's headers; do not edit.",
             "#pragma once"]
    lines += [f'#include "{h}"' for h in sorted(headers)]
    lines.append("#define CX_SERVICE_SLOTS(X) \\")
    lines += [f'    X("{t}.{p}", {a}.{p}) \\' for t, a, p in rows]
    lines.append("")
    lines.append("// Slots filled with a function that does nothing: the member and where.")
    lines.append("#define CX_DO_NOTHING_FILLS(X) \\")
    lines += [f'    X("{name}", "{where}") \\' for name, where in fills]
    lines.append("")
    text = "\n".join(lines) + "\n"
    if not out.exists() or out.read_text() != text:
        out.parent.mkdir(parents=True, exist_ok=True)
        out.write_text(text)
    print(f"{len(rows)} service slots", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
