"""A small XML element tree, printed exactly as the applications print theirs
(TinyXML's printer with a two-space indent) and parsed with expat."""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Dict, List, Optional
from xml.parsers import expat

from .errors import CalibrationError

DECLARATION = '<?xml version="1.0" ?>\n'
INDENT = "  "


@dataclass
class Element:
    name: str
    attributes: Dict[str, str] = field(default_factory=dict)
    children: List["Element"] = field(default_factory=list)

    def add(self, name: str, **attributes: str) -> "Element":
        child = Element(name, dict(attributes))
        self.children.append(child)
        return child

    def elements(self, name: str) -> List["Element"]:
        """Direct children of that name, in document order."""
        return [child for child in self.children if child.name == name]


# ---- printing ---------------------------------------------------------------

_ENTITIES = {"&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&apos;"}


def encode(text: str) -> str:
    """Escapes text for an attribute value as the applications' printer does:
    the five entities, and control characters as "&#xHH;"."""
    # That printer copies a text "&#x..." unescaped, so the text reads back as
    # another character or the file not at all; here every "&" is escaped.
    out: List[str] = []
    for c in text:
        if c in _ENTITIES:
            out.append(_ENTITIES[c])
        elif ord(c) < 32:
            out.append("&#x%02X;" % ord(c))
        else:
            out.append(c)
    return "".join(out)


def _attribute(name: str, value: str) -> str:
    quote = "'" if '"' in value else '"'
    return f"{encode(name)}={quote}{encode(value)}{quote}"


def _print(element: Element, depth: int, lines: List[str]) -> None:
    # Attributes in byte order of their names, as the applications keep them.
    attributes = sorted(element.attributes.items(), key=lambda item: item[0].encode())
    tag = "".join([element.name] + [" " + _attribute(k, v) for k, v in attributes])
    if not element.children:
        lines.append(f"{INDENT * depth}<{tag} />\n")
        return
    lines.append(f"{INDENT * depth}<{tag}>\n")
    for child in element.children:
        _print(child, depth + 1, lines)
    lines.append(f"{INDENT * depth}</{element.name}>\n")


def to_string(root: Element) -> str:
    """The document: declaration and root element."""
    lines = [DECLARATION]
    _print(root, 0, lines)
    return "".join(lines)


# ---- parsing ----------------------------------------------------------------


_NO_ELEMENTS = expat.errors.codes[expat.errors.XML_ERROR_NO_ELEMENTS]


class _Builder:
    def __init__(self) -> None:
        self.root: Optional[Element] = None
        self.open: List[Element] = []

    def start(self, name: str, attributes: Dict[str, str]) -> None:
        element = Element(name, dict(attributes))
        if self.open:
            self.open[-1].children.append(element)
        elif self.root is None:
            self.root = element
        self.open.append(element)

    def end(self, name: str) -> None:
        self.open.pop()


def from_bytes(document: bytes) -> Element:
    """The root element. A document without one fails with "No root element.";
    any other document that is not well-formed with expat's message."""
    builder = _Builder()
    parser = expat.ParserCreate()
    parser.StartElementHandler = builder.start
    parser.EndElementHandler = builder.end
    try:
        parser.Parse(document, True)
    except expat.ExpatError as error:
        # Empty, blank, or only a declaration or comments.
        if builder.root is None and error.code == _NO_ELEMENTS:
            raise CalibrationError("No root element.") from None
        raise CalibrationError(str(error), error.lineno, error.offset) from None
    if builder.root is None:
        raise CalibrationError("No root element.")
    return builder.root
