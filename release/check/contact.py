# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""Who answers for a release's packages: "Name <address>", read by email.utils, at a domain
that mail reaches; the names kept from ever reaching anyone are the project's own rule."""

import email.utils

from refusal import Refused

# Names that RFC 2606 and RFC 6761 keep from ever reaching anyone.
RESERVED_DOMAINS = ("example.org", "example.com", "example.net")
RESERVED_TOP_LEVELS = ("example", "invalid", "test", "localhost")


def check_contact(contact, release, placeholder=""):
    """Refuses a maintainer not of the form "Name <address>"; for a release, also the build's
    placeholder and an address under a reserved name, which would reach nobody."""
    name, address = email.utils.parseaddr(contact)
    local, at, domain = address.partition("@")
    # parseaddr takes much that is not the form (a bare address, words around it): the text
    # must be exactly what it read.
    if not name or not local or not at or not domain or "@" in domain or contact != f"{name} <{address}>":
        raise Refused(f'the maintainer "{contact}" is not "Name <address>"')
    if not release:
        return
    if placeholder and contact == placeholder:
        raise Refused(f'the maintainer "{contact}" is the build\'s placeholder: a release names its real maintainer')
    domain = domain.lower().rstrip(".")
    labels = domain.split(".")
    if domain in RESERVED_DOMAINS or any(domain.endswith("." + reserved) for reserved in RESERVED_DOMAINS):
        raise Refused(f'the maintainer "{contact}" is at {domain}, a name kept for examples, which reaches nobody')
    if labels[-1] in RESERVED_TOP_LEVELS:
        raise Refused(f'the maintainer "{contact}" is at {domain}, under .{labels[-1]}, a reserved name that'
                      " reaches nobody")
    if len(labels) < 2:
        raise Refused(f'the maintainer "{contact}" is at {domain}, which is no domain that mail reaches')
