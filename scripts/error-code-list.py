#!/usr/bin/env python3
# Writes demo/Configuration/System/ErrorCodeList.txt from the sources: for each
# code of the error table (foundation/ErrorCodeTable.cpp) the message the
# device steps write with it, found beside the code in device/, flows/,
# firmware/, badblock/ and transport/ (the first place that writes one), and
# its number; a code no step writes says so. A last row names 0xFFF, the
# number of a code outside the table.
#   python3 scripts/error-code-list.py [checkout] > demo/Configuration/System/ErrorCodeList.txt
import re, os, sys
root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..')
table = re.findall(r'\{"([^"]+)", 0x([0-9A-F]+)\}', open(os.path.join(root,'foundation/ErrorCodeTable.cpp')).read())
names = {c for c,_ in table}
srcs = []
for d in ['device','flows','firmware','badblock','transport']:
    for dp, _, fs in os.walk(os.path.join(root,d)):
        for f in sorted(fs):
            if f.endswith('.cpp') or f.endswith('.h'):
                srcs.append(os.path.join(dp,f))
code_re = re.compile(r'"([A-Z0-9]_[A-Za-z0-9]{2,4} ?|UID_[A-F])"')
lit_re = re.compile(r'"((?:[^"\\]|\\.)*)"')
def key(c):
    if c in names: return c
    if len(c) > 2:
        k = c[:2] + 'x' + c[3:]
        if k in names: return k
    return None
def is_msg(s):
    if code_re.fullmatch('"'+s+'"'): return False
    if s.startswith('[') and ']' in s[:30] and '=' in s: return False
    return len(s) >= 6 and re.search(r'[A-Za-z]{3}', s) and (' ' in s or '!' in s)
def statement(t, i):
    # from i to the end of the statement (the next ';' at depth 0)
    depth = 0; j = i
    while j < len(t):
        ch = t[j]
        if ch == '"':
            m = lit_re.match(t, j); j = m.end(); continue
        if ch in '([{': depth += 1
        elif ch in ')]}':
            depth -= 1
            if depth < 0: return t[i:j]
        elif ch == ';' and depth <= 0: return t[i:j]
        j += 1
    return t[i:j]
found = {}
where = {}
for p in sorted(srcs):
    t = open(p, errors='replace').read()
    for cm in re.finditer(r'(k\w+)\s*=\s*"([A-Z]_[A-Za-z0-9]{2,4})"', t):
        k = key(cm.group(2))
        if not k or k in found: continue
        for q in srcs:
            u = open(q, errors='replace').read()
            for um in re.finditer(r'ErrorCode\s*=\s*' + cm.group(1) + r'\s*;', u):
                rest = u[um.end():um.end()+300]
                mm = re.search(r'ErrorMessage\s*=\s*(?:qp::Format\(\s*)?"((?:[^"\\]|\\.)*)"', rest)
                if mm and is_msg(mm.group(1)) and k not in found:
                    found[k] = mm.group(1); where[k] = os.path.relpath(q, root)
for p in srcs:
    t = open(p, errors='replace').read()
    for m in code_re.finditer(t):
        k = key(m.group(1))
        if not k or k in found: continue
        st = statement(t, m.end())
        msg = None
        # a comparison or a list of codes is not a failure being written
        before = t[max(0, m.start()-40):m.start()]
        if re.search(r'(==|!=)\s*$', before): continue
        for lm in lit_re.finditer(st):
            if code_re.fullmatch('"'+lm.group(1)+'"'): break
            if is_msg(lm.group(1)): msg = lm.group(1); break
        if msg is None and re.search(r'ErrorCode\s*=\s*$', before):
            # the message set just before the code, else in the next statements
            prev = t[max(0, m.start()-400):m.start()]
            stmts = prev.split(';')
            pm = None
            for back in stmts[-2:-5:-1]:
                pm = re.search(r'ErrorMessage\s*=\s*[^;"]*?"((?:[^"\\]|\\.)*)"', back)
                if pm and is_msg(pm.group(1)):
                    break
                pm = None
            if pm:
                found[k] = pm.group(1); where[k] = os.path.relpath(p, root); continue
            rest = t[m.end():m.end()+400]
            mm = re.search(r'(ErrorMessage|Message)\w*\s*=\s*(?:qp::Format\(\s*)?"((?:[^"\\]|\\.)*)"', rest)
            if mm and is_msg(mm.group(2)): msg = mm.group(2)
        if msg:
            found[k] = msg.replace('\\"','"')
            where[k] = os.path.relpath(p, root)
missing = [c for c,_ in table if c not in found]
print(len(table)-len(missing), 'with messages;', len(missing), 'without:', ' '.join(missing), file=sys.stderr)
out = sys.stdout.buffer
for c,n in table:
    msg = found.get(c) or '(no step of this system writes this code)'
    out.write(f'{c}\t{msg}\t0x{n}\r\n'.encode('latin-1', 'replace'))
out.write('-\tCode outside the error table: the report\'s Error Message tells the step\t0xFFF\r\n'.encode())
