#!/usr/bin/env bash
# The real program's status-bar item, under Xvfb on a private session bus where a stand-in host
# owns the StatusNotifierWatcher before the program starts: the item registers with its title,
# tooltip and image; Activate opens the panel (a new top-level window is mapped); the exported
# menu holds the rows, and its "Fechar o app" row ends the program with status 0.
# Usage (inside dbus-run-session and xvfb-run): bandeja-real.sh PROGRAMA BANDEJA_DE_TESTE
set -euo pipefail
programa=$1
bandeja=$2
raiz=$(mktemp -d)
trap 'kill -9 $(jobs -p) 2>/dev/null || true; rm -rf "$raiz"' EXIT
export HOME=$raiz XDG_DATA_HOME=$raiz/dados XDG_CONFIG_HOME=$raiz/config XDG_RUNTIME_DIR=$raiz/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 0700 "$XDG_RUNTIME_DIR"
export ASAN_OPTIONS=detect_leaks=0  # the X, D-Bus and font libraries' own allocations
falhar() {
  echo "FALHOU: $*" >&2
  for f in "$raiz"/*.log; do echo "--- $f" >&2; tail -n 20 "$f" >&2; done
  exit 1
}

# Runs "$@" every 0.2 s until it succeeds, at most $1 s.
esperar() {
  local prazo=$1
  shift
  for _ in $(seq 1 $((prazo * 5))); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}

# The program's top-level windows that are mapped and viewable, one id a line.
janelas_visiveis() {
  local id
  for id in $(xwininfo -root -children 2>/dev/null | awk '/"ZentrivoNativo"/ {print $1}'); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$id"
  done
  return 0
}
janela_principal() {
  local id
  id=$(xwininfo -root -children 2>/dev/null | awk '/"Velquora Zentrivo": \("ZentrivoNativo"/ {print $1; exit}')
  [ -n "$id" ] && janelas_visiveis | grep -qx "$id"
}
registrado() { [ "$(grep -cv '^pronto$' "$raiz/itens" 2>/dev/null)" -ge 1 ]; }
hospede_pronto() { grep -q '^pronto$' "$raiz/itens" 2>/dev/null; }
painel_aberto() { [ -n "$(comm -13 "$raiz/antes" <(janelas_visiveis | sort))" ]; }
terminou() { ! kill -0 "$1" 2>/dev/null; }

"$bandeja" hospede "$raiz/itens" >"$raiz/hospede.log" 2>&1 &
hospede=$!
esperar 30 hospede_pronto || falhar "o hospedeiro da bandeja não tomou o barramento"

"$programa" >"$raiz/programa.log" 2>&1 &
app=$!
esperar 30 janela_principal || falhar "a janela não foi mostrada"
esperar 30 registrado || falhar "o item não se registrou no vigia"
read -r servico caminho < <(grep -v '^pronto$' "$raiz/itens" | head -n 1)

# Title, tooltip, image and the exported menu's rows.
esperar 10 "$bandeja" olhar "$servico" "$caminho" >"$raiz/item.txt" 2>"$raiz/olhar.log" || falhar "o item não respondeu"
grep -qx 'Title=Velquora Zentrivo' "$raiz/item.txt" || falhar "título errado: $(cat "$raiz/item.txt")"
grep -qx 'ToolTip=Velquora Zentrivo' "$raiz/item.txt" || falhar "dica errada: $(cat "$raiz/item.txt")"
grep -Eq '^IconPixmap=[1-9][0-9]*x[1-9][0-9]*:' "$raiz/item.txt" || falhar "o item não tem imagem: $(cat "$raiz/item.txt")"
grep -q '^Menu=/' "$raiz/item.txt" || falhar "o item não exporta um menu"
# Without build settings: the headline (not a row one can pick), the account row and quitting.
grep -q '^linha	[0-9]*	Entre no Velquora	(desligada)$' "$raiz/item.txt" || falhar "o menu não tem o título: $(cat "$raiz/item.txt")"
for linha in 'Entrar no Velquora' 'Fechar o app'; do
  grep -q "^linha	[0-9]*	$linha\$" "$raiz/item.txt" || falhar "o menu não tem \"$linha\": $(cat "$raiz/item.txt")"
done

# Activate opens the panel: a window of the program that was not mapped before.
janelas_visiveis | sort >"$raiz/antes"
"$bandeja" ativar "$servico" "$caminho" 40 10 2>"$raiz/ativar.log" || falhar "Activate não respondeu"
esperar 30 painel_aberto || falhar "Activate não abriu o painel"

# The menu's row is live: "Fechar o app" quits in order.
"$bandeja" clicar "$servico" "$caminho" 'Fechar o app' 2>"$raiz/clicar.log" || falhar "o menu não aceitou o clique"
esperar 30 terminou "$app" || falhar "\"Fechar o app\" não encerrou em 30 s"
status=0
wait "$app" || status=$?
[ "$status" -eq 0 ] || falhar "\"Fechar o app\" terminou com $status"
kill "$hospede"
echo "ok"
