#!/usr/bin/env bash
# check_collection.sh: the collection builds with ansible-galaxy (galaxy.yml is whole), and
# ansible-doc reads each module's documentation, examples and return values (YAML that does
# not parse, or an option the documentation and the code disagree on the type of, fails).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
collection=$(cd "$here/.." && pwd)
for tool in ansible-galaxy ansible-doc; do
  command -v "$tool" >/dev/null || { echo "$tool not found: install ansible-core (scripts/setup-deps.sh)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/velor-ansible-doc.XXXXXX")
trap 'rm -rf "$work"' EXIT
export ANSIBLE_HOME=$work/ansible-home ANSIBLE_NOCOLOR=1
ansible-galaxy collection build "$collection" --output-path "$work/dist"
# The modules are in the archive, the tests are not (galaxy.yml's build_ignore).
listing=$(tar -tzf "$work"/dist/velor-nms-*.tar.gz)
grep -x 'plugins/modules/job.py' <<<"$listing" >/dev/null
if grep '^tests/' <<<"$listing"; then echo "the archive holds the tests" >&2; exit 1; fi
export ANSIBLE_COLLECTIONS_PATH=$work/collections
ansible-galaxy collection install "$work"/dist/velor-nms-*.tar.gz -p "$work/collections"
for module in transfer values job; do
  doc=$(ansible-doc --json "velor.nms.$module")
  python3 - "$module" "$doc" "$collection/plugins/modules/$module.py" <<'PY'
import ast, json, sys
module, doc, source = sys.argv[1], json.loads(sys.argv[2]), sys.argv[3]
entry = doc["velor.nms." + module]
documented = set(entry["doc"]["options"])
assert entry["examples"].strip(), "no examples"
assert entry["return"], "no return values"
# The options the code takes: argument_spec's keys and the shared ones it adds.
text = open(source).read()
tree = ast.parse(text)
taken = set()
for node in ast.walk(tree):
    if isinstance(node, ast.Assign) and getattr(node.targets[0], "id", "") == "argument_spec":
        taken |= {k.arg for k in node.value.keywords}
taken |= {"bin_dir", "log_dir"}
if "TARGET_ARGS" in text:
    taken |= {"port", "baudrate", "daddr", "subunit", "timeout"}
if taken != documented:
    sys.exit("%s: documented %s, taken %s" % (module, sorted(documented - taken), sorted(taken - documented)))
print("velor.nms.%s: %d options documented" % (module, len(documented)))
PY
done
