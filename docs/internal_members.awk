# The API reference's filter of the public headers (Doxyfile's FILTER_PATTERNS): puts each member
# named in internal_members.txt into the member group "Internal", which Doxygen shows apart, after
# what a program uses. The headers themselves stay as they are. The markers go on existing lines,
# so the reference's line numbers stay the header's.
# Usage: awk -v list=internal_members.txt -f internal_members.awk HEADER
BEGIN {
    OPEN = "/** @name Internal: the class's own machinery, which a derived class inherits */ /**@{*/ "
    CLOSE = "/**@}*/ "
    while ((getline entry < list) > 0) {
        if (entry ~ /^#/ || entry ~ /^[ \t]*$/) continue
        split(entry, f, " ")
        L[f[1] SUBSEP f[2]] = 1
    }
    cls = ""
}

function internal(c, name) {
    if ((c SUBSEP "!" name) in L) return 0
    if ((c SUBSEP name) in L) return 1
    return name ~ /^m_/ && ((c SUBSEP "m_*") in L)
}

# The code of a line without its trailing // comment (the headers keep no // inside strings).
function code(s) { sub(/\/\/.*$/, "", s); return s }

function count(s, ch,    n, i) {
    n = 0
    for (i = 1; i <= length(s); i++) if (substr(s, i, 1) == ch) n++
    return n
}

# The name a member declaration declares: the identifier before its parameter list, or else the
# last identifier before its initializer, array bound or semicolon.
function member_name(s,    t) {
    t = code(s)
    if (t ~ /\(/) {
        t = substr(t, 1, index(t, "(") - 1)
        sub(/[ \t]+$/, "", t)
        if (match(t, /operator[^ \t]*$/)) return substr(t, RSTART)
        match(t, /~?[A-Za-z_][A-Za-z_0-9]*$/)
        return substr(t, RSTART, RLENGTH)
    }
    sub(/[ \t]*(=|\{|\[|;).*$/, "", t)
    match(t, /[A-Za-z_][A-Za-z_0-9]*$/)
    return substr(t, RSTART, RLENGTH)
}

function emit(s) {
    if (pending_close) { s = CLOSE s; pending_close = 0 }
    print s
}

function flush(open,    i) {
    for (i = 1; i <= nbuf; i++) {
        if (i == 1 && open) emit(OPEN buf[i]); else emit(buf[i])
    }
    nbuf = 0
}

{
    line = $0
    if (cls == "") {
        if (match(line, /^(class|struct)[ \t]+([A-Za-z_]+[ \t]+)*[A-Za-z_][A-Za-z_0-9]*/) && line !~ /;[ \t]*$/) {
            t = line
            sub(/[ \t]*(:|\{|final).*$/, "", t)
            n = split(t, w, /[ \t]+/)
            cls = w[n]
            depth = count(code(line), "{") - count(code(line), "}")
            started = depth > 0
            nbuf = 0; in_decl = 0
        }
        emit(line)
        next
    }
    if (!started) {
        depth += count(code(line), "{") - count(code(line), "}")
        started = depth > 0
        emit(line)
        next
    }
    if (in_decl) {
        emit(line)
        parens += count(code(line), "(") - count(code(line), ")")
        depth += count(code(line), "{") - count(code(line), "}")
        if (parens == 0 && depth == 1 && code(line) ~ /[;}][ \t]*$/) {
            in_decl = 0
            if (decl_internal) pending_close = 1
        }
        next
    }
    if (depth == 1 && line ~ /^[ \t]*\/\//) { buf[++nbuf] = line; next }
    if (depth == 1 && line ~ /^    [^ \t]/ && line !~ /^[ \t]*friend[ \t]/) {
        decl_internal = internal(cls, member_name(line))
        had_comment = nbuf > 0
        flush(decl_internal)
        # The group opens on the member's first comment line, or on its declaration without one.
        first = line
        if (decl_internal && !had_comment) first = OPEN first
        emit(first)
        in_decl = 0
        parens = count(code(line), "(") - count(code(line), ")")
        depth += count(code(line), "{") - count(code(line), "}")
        if (parens == 0 && depth == 1 && code(line) ~ /[;}][ \t]*$/) {
            if (decl_internal) pending_close = 1
        } else {
            in_decl = 1
        }
        next
    }
    flush(0)
    depth += count(code(line), "{") - count(code(line), "}")
    if (depth <= 0) cls = ""
    emit(line)
}
END { flush(0) }
