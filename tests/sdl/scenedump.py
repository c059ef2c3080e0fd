"""What the window scripts share: stopping with a message, and walking a dumped scene."""
import sys


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def walk(node):
    """Every node of a dumped scene tree, the node itself first."""
    yield node
    for child in node.get("children", []):
        yield from walk(child)
