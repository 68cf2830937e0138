#!/usr/bin/env python3
"""Fixed vectors of a phone's side of the marking protocol, made with python3-cryptography alone.

The C++ test helper that plays the phone in the tests must produce and accept exactly these bytes, so the helper
(and the service tested with it) is checked against a second, independent implementation of the wire formats:
canonical JSON, Ed25519 signatures, the Q2/Q1/wrapped/plain QR forms and their frames, location samples placed at a
distance from a geofence centre, and sealed envelopes.

Usage: tools/vectors/phone_vectors.py > tests/velmora/central_link/fixtures/phone_vectors.json
"""

import base64
import hashlib
import json
import math
import sys
import zlib

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

SIGNING_SEED = bytes(range(0x40, 0x60))
REPLY_SEED = bytes(range(0x60, 0x80))
INSTALLATION_SEED = bytes(range(0x80, 0xA0))
EPHEMERAL_SEED = bytes(range(0xA0, 0xC0))
ENVELOPE_NONCE = bytes(range(0xC0, 0xCC))

DEVICE_ID = "phone-1"
EMPLOYEE_ID = 7
INSTALLATION_ID = "inst-1"
BRANCH_ID = "B1"
NOW = "2026-03-04T13:00:00Z"
LATER_30 = "2026-03-04T13:00:30Z"
LATER_60 = "2026-03-04T13:01:00Z"
EARTH_RADIUS = 6371000.0
ENVELOPE_LABEL = b"vantorel-relay-envelope-v1"
BASE45 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:"


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def canonical(value):
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=True).encode("ascii")


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=True).encode("ascii")


def base45(data):
    out = []
    for i in range(0, len(data) - 1, 2):
        n = data[i] * 256 + data[i + 1]
        out += [BASE45[n % 45], BASE45[(n // 45) % 45], BASE45[n // 2025]]
    if len(data) % 2:
        n = data[-1]
        out += [BASE45[n % 45], BASE45[n // 45]]
    return "".join(out)


def fnv1a(text):
    h = 2166136261
    for byte in text.encode("utf-8"):
        h = ((h ^ byte) * 16777619) & 0xFFFFFFFF
    return "%08X" % h


def frames(text, count):
    size = -(-len(text) // count)
    chunks = [text[i:i + size] for i in range(0, len(text), size)]
    return ["M1:%s:%d:%d:%s" % (fnv1a(text), i + 1, len(chunks), chunk) for i, chunk in enumerate(chunks)]


def signing_key():
    return Ed25519PrivateKey.from_private_bytes(SIGNING_SEED)


def sign(payload):
    signature = signing_key().sign(canonical(payload))
    return {"algorithm": "Ed25519", "payload": payload, "signature": b64url(signature)}


def raw_public(private_key):
    return private_key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)


def nonce_for(number):
    return b64url(hashlib.sha256(("%s:%d" % (DEVICE_ID, number)).encode("utf-8")).digest())


def place(latitude, longitude, distance, bearing):
    phi = math.radians(latitude)
    lam = math.radians(longitude)
    delta = distance / EARTH_RADIUS
    theta = math.radians(bearing)
    phi2 = math.asin(math.sin(phi) * math.cos(delta) + math.cos(phi) * math.sin(delta) * math.cos(theta))
    lam2 = lam + math.atan2(math.sin(theta) * math.sin(delta) * math.cos(phi),
                            math.cos(delta) - math.sin(phi) * math.sin(phi2))
    return math.degrees(phi2), math.degrees(lam2)


def seal(content, recipient_raw, envelope_id, purpose):
    ephemeral = X25519PrivateKey.from_private_bytes(EPHEMERAL_SEED)
    recipient = serialization.load_der_public_key(
        bytes.fromhex("302a300506032b656e032100") + recipient_raw)
    shared = ephemeral.exchange(recipient)
    key = HKDF(algorithm=hashes.SHA256(), length=32, salt=hashlib.sha256(envelope_id.encode("utf-8")).digest(),
               info=ENVELOPE_LABEL).derive(shared)
    aad = canonical({"envelope_id": envelope_id, "installation_id": INSTALLATION_ID, "protocol_version": 1,
                     "purpose": purpose})
    ciphertext = AESGCM(key).encrypt(ENVELOPE_NONCE, canonical(content), aad)
    return {
        "protocol_version": 1,
        "purpose": purpose,
        "envelope_id": envelope_id,
        "installation_id": INSTALLATION_ID,
        "key_agreement": "X25519-HKDF-SHA256",
        "content_encryption": "AES-256-GCM",
        "ephemeral_public_key": b64url(raw_public(ephemeral)),
        "nonce": b64url(ENVELOPE_NONCE),
        "ciphertext": b64url(ciphertext),
        "ciphertext_sha256": hashlib.sha256(ciphertext).hexdigest(),
    }


def qr_vector():
    challenge = {"protocol_version": 1, "response_transport": "Q2",
                 "challenge_id": "0f8fad5b-d9cb-469f-a165-70867728950e", "nonce": "n" * 43,
                 "station_id": "st-1", "branch_id": BRANCH_ID, "issued_at": NOW, "expires_at": LATER_30}
    payload = {"protocol_version": 1, "token_id": "tok-%s-1" % DEVICE_ID, "event_id": "evt-%s-1" % DEVICE_ID,
               "installation_id": INSTALLATION_ID, "employee_id": EMPLOYEE_ID, "device_id": DEVICE_ID,
               "branch_id": BRANCH_ID, "event_type": "CLOCK_IN", "occurred_at": NOW, "issued_at": NOW,
               "expires_at": LATER_30, "nonce": challenge["nonce"], "challenge_id": challenge["challenge_id"],
               "offline": True}
    document = sign(payload)
    q2 = "Q2:" + base45(zlib.compress(compact(list(payload.values()) + [document["signature"]]), 9))
    q1 = "Q1:" + base45(zlib.compress(compact(document), 9))
    wrapped = {"f": "Q1", "d": b64url(zlib.compress(compact(document), 9))}
    return {"challenge": challenge, "now": NOW, "event_type": "CLOCK_IN", "document": document,
            "canonical": canonical(payload).decode("ascii"), "q2_text": q2, "q2_frames_3": frames(q2, 3),
            "q1_text": q1, "wrapped": wrapped, "plain_text": compact(document).decode("ascii")}


def online_vector():
    centre = [4.60971, -74.08175]
    samples = []
    for distance, bearing, accuracy, captured in [(40.0, 90.0, 10.0, "2026-03-04T12:59:50Z"),
                                                  (35.0, 180.0, 8.0, "2026-03-04T12:59:58Z")]:
        latitude, longitude = place(centre[0], centre[1], distance, bearing)
        samples.append({"latitude": latitude, "longitude": longitude, "accuracy_meters": accuracy,
                        "captured_at": captured, "is_mocked": False, "is_simulated_by_software": False})
    payload = {"protocol_version": 1, "purpose": "ONLINE_ATTENDANCE", "event_id": "evt-%s-1" % DEVICE_ID,
               "token_id": "tok-%s-1" % DEVICE_ID, "installation_id": INSTALLATION_ID, "device_id": DEVICE_ID,
               "employee_id": EMPLOYEE_ID, "branch_id": BRANCH_ID, "event_type": "CLOCK_IN", "occurred_at": NOW,
               "issued_at": NOW, "expires_at": LATER_60, "nonce": nonce_for(1),
               "location_evidence": {"samples": samples}}
    placements = []
    for distance, bearing in [(0.0, 0.0), (150.0, 45.0), (1000.0, 270.0), (60.0, 0.0)]:
        latitude, longitude = place(centre[0], centre[1], distance, bearing)
        placements.append({"distance": distance, "bearing": bearing, "latitude": latitude, "longitude": longitude})
    return {"centre": centre, "now": NOW, "document": sign(payload), "placements": placements}


def state_vectors():
    installation = X25519PrivateKey.from_private_bytes(INSTALLATION_SEED)
    reply_key = raw_public(X25519PrivateKey.from_private_bytes(REPLY_SEED))
    payload = {"protocol_version": 1, "purpose": "MOBILE_ATTENDANCE_STATE_REQUEST",
               "request_id": "req-%s-1" % DEVICE_ID, "installation_id": INSTALLATION_ID, "device_id": DEVICE_ID,
               "employee_id": EMPLOYEE_ID, "branch_id": BRANCH_ID, "nonce": nonce_for(1), "issued_at": NOW,
               "expires_at": LATER_60, "reply_public_key_base64": b64url(reply_key)}
    document = sign(payload)
    request = {"now": NOW, "envelope_id": "req-env-1", "document": document,
               "envelope": seal(document, raw_public(installation), "req-env-1", "MOBILE_ATTENDANCE_STATE_REQUEST")}
    content = {"protocol_version": 1, "purpose": "MOBILE_ATTENDANCE_STATE", "request_id": payload["request_id"],
               "employee_id": EMPLOYEE_ID, "next_event_types": ["CLOCK_IN"], "display_name": "Jos\u00e9"}
    reply = {"content": content,
             "envelope": seal(content, reply_key, "state-req-env-1", "MOBILE_ATTENDANCE_STATE")}
    return request, reply


def main():
    signing_public = signing_key().public_key()
    request, reply = state_vectors()
    vectors = {
        "device": {
            "device_id": DEVICE_ID, "employee_id": EMPLOYEE_ID, "installation_id": INSTALLATION_ID,
            "branch_id": BRANCH_ID,
            "signing_seed_hex": SIGNING_SEED.hex(),
            "public_key_base64url": b64url(raw_public(signing_key())),
            "public_key_pem": signing_public.public_bytes(serialization.Encoding.PEM,
                                                          serialization.PublicFormat.SubjectPublicKeyInfo).decode(),
            "reply_seed_hex": REPLY_SEED.hex(),
            "reply_public_key_base64url": b64url(raw_public(X25519PrivateKey.from_private_bytes(REPLY_SEED))),
        },
        "installation": {
            "encryption_seed_hex": INSTALLATION_SEED.hex(),
            "encryption_private_key_pem": X25519PrivateKey.from_private_bytes(INSTALLATION_SEED).private_bytes(
                serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                serialization.NoEncryption()).decode(),
        },
        "qr": qr_vector(),
        "online": online_vector(),
        "state_request": request,
        "state_reply": reply,
    }
    json.dump(vectors, sys.stdout, indent=2, ensure_ascii=True)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
