#!/usr/bin/env bash
# A certificate authority of the tests' own and the server certificates the TLS tests need, in DIR:
#   ca.pem                    the authority the engine is told to trust
#   good.pem/.key             for 127.0.0.1, signed by it, valid now
#   expired.pem/.key          for 127.0.0.1, signed by it, valid only in 2020
#   wronghost.pem/.key        signed by it, valid now, for another host name only
#   selfsigned.pem/.key       for 127.0.0.1, signed by nobody but itself
set -euo pipefail
dir="$1"
mkdir -p "$dir/db"
cd "$dir"
: >db/index.txt
echo 1000 >db/serial
cat >ca.cnf <<'CNF'
[ca]
default_ca = test_ca
[test_ca]
dir = .
database = db/index.txt
serial = db/serial
new_certs_dir = db
certificate = ca.pem
private_key = ca.key
default_md = sha256
policy = any
unique_subject = no
email_in_dn = no
copy_extensions = none
[any]
commonName = supplied
[ext_ip]
basicConstraints = CA:FALSE
subjectAltName = IP:127.0.0.1
extendedKeyUsage = serverAuth
[ext_wrong]
basicConstraints = CA:FALSE
subjectAltName = DNS:wrong.example
extendedKeyUsage = serverAuth
CNF
q() { "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; "$@"; exit 1; }; }
q openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem -days 30 -subj "/CN=Velnor test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
sign() {  # name extension-section [startdate enddate]
  q openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$1"
  local dates=(-days 30)
  if (($# == 4)); then dates=(-startdate "$3" -enddate "$4"); fi
  q openssl ca -batch -config ca.cnf -extensions "$2" "${dates[@]}" -in "$1.csr" -out "$1.pem" -notext
}
sign good ext_ip
sign expired ext_ip 20200101000000Z 20201231000000Z
sign wronghost ext_wrong
q openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout selfsigned.key -out selfsigned.pem -days 30 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1"
