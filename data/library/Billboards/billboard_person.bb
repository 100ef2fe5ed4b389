<?xml version="1.0" encoding="UTF-8"?>
<Quenor.Billboard>
  <Names>
    <en Name="Standing person"/>
    <fr Name="Personne debout"/>
  </Names>
  <Preview Name="billboard_person_prw.tga"/>
  <Cutout_colors color1="255:0:255"/>
  <Metric_size value="175"/>
  <Behavior Name="uniface"/>
  <Number_of_faces value="1"/>
  <Textures>
    <Texture>
      <Image Name="billboard_person.tga"/>
    </Texture>
  </Textures>
</Quenor.Billboard>
