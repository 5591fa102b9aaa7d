import os
from typing import List

class Store(Base):
    """A simple store. Keeps items."""
    def __init__(self, path: str) -> None:
        self.path = path

    @property
    def items(self) -> List[str]:
        return os.listdir(self.path)

def main():
    print(Store(".").items)
